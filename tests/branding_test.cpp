// Branding: the rows of the branding table drawn on the main panel.
#include "support/program_fixture.h"

#include <QLabel>
#include <QWidget>

#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "app/logo.h"
#include "platform/toolkit_qt.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

// A run-time label as the tests compare it: its text, place, pixel size, background (palette
// Window) and foreground (WindowText) colours as 0xRRGGBB, and whether it is bold.
struct Text {
    std::string text;
    int left, top, size;
    int bg, fg;
    bool bold;
};

// Drops the alpha byte so colours compare as 0xRRGGBB; opaque white 0xFFFFFFFF gives 0xFFFFFF.
int Rgb(const QColor& c) {
    return static_cast<int>(c.rgb() & 0xFFFFFF);
}

// Every text created at run time on the main panel, in creation order.
std::vector<Text> InfoTexts() {
    std::vector<Text> texts;
    for (QLabel* label : PanelWidget(panelHandle)->findChildren<QLabel*>()) {
        // Only labels whose object name starts with TextMessage count, so the panel's other labels
        // are left out.
        if (!label->objectName().startsWith("TextMessage")) {
            continue;
        }
        const QPalette p = label->palette();
        texts.push_back({label->text().toStdString(), label->x(), label->y(),
                         label->font().pixelSize(), Rgb(p.color(QPalette::Window)),
                         Rgb(p.color(QPalette::WindowText)), label->font().bold()});
    }
    return texts;
}

} // namespace

class Branding : public ProgramTest {
  protected:
    // Each test begins on a freshly started program, so the start-up branding is already on the
    // panel before the test body runs.
    void SetUp() override { StartProgram(); }
};

TEST_F(Branding, StartUpDrawsRowTwoWhiteOnBlue) {
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_HEADER, CtrlAttr::Color), 0x0080FF);
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_LOGO, CtrlAttr::Left), 175);
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_LOGO, CtrlAttr::Top), 6);
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_LOGO, CtrlAttr::Visible), 1);

    const std::vector<Text> texts = InfoTexts();
    ASSERT_EQ(texts.size(), 5u);
    // The expected place and pixel size of each start-up text in creation order: three company
    // lines at the left, then the name in 16 px and the version.
    const struct {
        int left, top, size;
    } places[] = {{15, 7, 11}, {15, 22, 11}, {15, 37, 11}, {220, 32, 16}, {460, 36, 11}};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].left, places[i].left) << i;
        EXPECT_EQ(texts[i].top, places[i].top) << i;
        EXPECT_EQ(texts[i].size, places[i].size) << i;
        EXPECT_EQ(texts[i].bg, 0x0080FF) << i;
        EXPECT_EQ(texts[i].fg, 0xFFFFFF) << i;
        EXPECT_TRUE(texts[i].bold) << i;
    }
    EXPECT_EQ(texts[0].text, "Nordfeld Optronik GmbH");
    // rfind(prefix, 0) == 0 checks only that the line starts with the prefix and leaves the rest
    // of the line free.
    EXPECT_EQ(texts[1].text.rfind("Tel.", 0), 0u);
    EXPECT_EQ(texts[2].text.rfind("www.", 0), 0u);
    EXPECT_EQ(texts[3].text, "K-VOR-MX12-TRGV-Rarer");
    EXPECT_EQ(texts[4].text, "V1.1x");
}

TEST_F(Branding, RowsOutsideTheTableChangeNothing) {
    // Rows 5, -1 and 7 lie outside the table, so no label is added and the header band keeps its
    // start-up colour.
    for (int brand : {5, -1, 7}) {
        ShowLogo(brand);
        EXPECT_EQ(InfoTexts().size(), 5u) << brand;
        EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_HEADER, CtrlAttr::Color), 0x0080FF) << brand;
    }
}

TEST_F(Branding, DrawingTwiceKeepsTheOlderTexts) {
    ShowLogo(2);
    // Drawing row 2 again adds five more labels beside the five from start-up, and none is
    // removed.
    EXPECT_EQ(InfoTexts().size(), 10u);
}

TEST_F(Branding, RowsWithoutCompanyLinesAndWithAHiddenLogo) {
    struct Case {
        int brand;
        int band;
        int logoVisible;
        int nameLeft, versionLeft, fg;
    };
    // Rows 0 and 1 add only the name and version labels and hide the logo; row 0 draws grey text
    // on a white band, and row 1 draws white text on the blue band.
    const Case cases[] = {
        {0, 0xFFFFFF, 0, 20, 220, 0x808080},
        {1, 0x0080FF, 0, 20, 220, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        // Labels accumulate, so the new ones are found after the count taken before drawing.
        const std::size_t before = InfoTexts().size();
        ShowLogo(c.brand);
        const std::vector<Text> texts = InfoTexts();
        ASSERT_EQ(texts.size(), before + 2) << c.brand;
        EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_HEADER, CtrlAttr::Color), c.band);
        EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_LOGO, CtrlAttr::Visible), c.logoVisible);
        EXPECT_EQ(texts[before].left, c.nameLeft);
        EXPECT_EQ(texts[before + 1].left, c.versionLeft);
        EXPECT_EQ(texts[before].fg, c.fg);
    }
}

TEST_F(Branding, LogoRowsMoveThePictureAndAddTheirCompanyLines) {
    struct Case {
        int brand;
        int logoLeft, logoTop;
        const char* company;
    };
    // Each row moves the logo right to 470. Rows 4 and 6 add five labels, and the company name
    // comes first; row 3 adds only two.
    const Case cases[] = {
        {3, 470, 8, nullptr},
        {4, 470, 7, "MARQUAND Optik-GmbH"},
        {6, 470, 7, "VELSTAD Geraetebau-GmbH"},
    };
    for (const Case& c : cases) {
        const std::size_t before = InfoTexts().size();
        ShowLogo(c.brand);
        const std::vector<Text> texts = InfoTexts();
        EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_LOGO, CtrlAttr::Left), c.logoLeft);
        EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_LOGO, CtrlAttr::Top), c.logoTop);
        ASSERT_EQ(texts.size(), before + (c.company ? 5 : 2)) << c.brand;
        if (c.company) {
            EXPECT_EQ(texts[before].text, c.company);
        }
    }
}
