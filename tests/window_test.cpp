// The main window's size: it opens and shrinks to a size that fits a laptop
// screen with everything inside, and on a large screen the charts grow and
// the controls spread out to use the space. Also the layout's "anchors",
// "grow" and "min_width"/"min_height" keys that say so, on a panel of their
// own.
#include "support/program_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit_qt.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

// A 1366 x 768 laptop screen less what the desktop takes around a window: a
// task bar and a title bar above or below it, and a frame of a few pixels.
constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
constexpr int kTaskBar = 48;
constexpr int kTitleBar = 32;
constexpr int kFrame = 5;
constexpr int kLargestSmallWidth = kScreenWidth - 2 * kFrame;
constexpr int kLargestSmallHeight = kScreenHeight - kTaskBar - kTitleBar - kFrame;

// A visible widget on the main window, as the operator sees it: a control,
// a caption above one, a parameter panel, or a text of the branding.
struct Piece {
    QString name;
    QRect place; // in the main window
};

QString NameOf(const QWidget* w) {
    if (!w->objectName().isEmpty()) {
        return w->objectName();
    }
    const auto* label = qobject_cast<const QLabel*>(w);
    return label != nullptr ? QStringLiteral("label \"%1\"").arg(label->text())
                            : QStringLiteral("a %1").arg(w->metaObject()->className());
}

// Every visible widget of the window, and of the parameter panel shown in it.
// The focus ring is left out: it lies round the focused control, over its
// neighbours' margins, on purpose.
std::vector<Piece> VisiblePieces(QWidget* window) {
    std::vector<Piece> pieces;
    for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisibleTo(window) || w->objectName() == "FocusRing") {
            continue;
        }
        pieces.push_back({NameOf(w), w->geometry()});
        if (w->objectName().startsWith("PARA_")) {
            for (QWidget* inner : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (inner->isVisibleTo(w)) {
                    pieces.push_back({w->objectName() + "/" + NameOf(inner),
                                      inner->geometry().translated(w->pos())});
                }
            }
        }
    }
    return pieces;
}

// Everything inside the window, and no two pieces covering each other. The
// header band is a background: the logo and the branding texts lie on it at
// the places the branding table gives, and are left out.
void ExpectInsideAndApart(QWidget* window, const char* when) {
    const QRect inside(QPoint(0, 0), window->size());
    const QRect band = ControlWidget(panelHandle, PANEL_HEADER)->geometry();
    std::vector<Piece> below;
    for (const Piece& p : VisiblePieces(window)) {
        EXPECT_TRUE(inside.contains(p.place))
            << when << ": " << p.name.toStdString() << " at " << p.place.x() << "," << p.place.y()
            << " size " << p.place.width() << "x" << p.place.height();
        EXPECT_GT(p.place.width(), 0) << when << ": " << p.name.toStdString();
        if (!band.contains(p.place)) {
            below.push_back(p);
        }
    }
    // A parameter panel holds its own controls.
    const auto inPanel = [](const Piece& outer, const Piece& inner) {
        return inner.name.startsWith(outer.name + "/");
    };
    for (std::size_t i = 0; i < below.size(); ++i) {
        for (std::size_t j = i + 1; j < below.size(); ++j) {
            if (inPanel(below[i], below[j])) {
                continue;
            }
            EXPECT_FALSE(below[i].place.intersects(below[j].place))
                << when << ": " << below[i].name.toStdString() << " and "
                << below[j].name.toStdString() << " overlap";
        }
    }
}

QRect Place(int control) {
    return ControlWidget(panelHandle, control)->geometry();
}

class MainWindow : public ProgramTest {
  protected:
    void SetUp() override {
        StartProgram();
        window_ = PanelWidget(panelHandle);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
    void ResizeTo(int width, int height) {
        window_->resize(width, height);
        QApplication::processEvents();
    }

    QWidget* window_ = nullptr;
};

constexpr int kCharts[] = {PANEL_STRIPNorm, PANEL_STRIPRaw, PANEL_GRAPHData};
constexpr int kValueDisplays[] = {
    PANEL_NUMvalNORMA, PANEL_NUMvalNORMB, PANEL_NUMadcCHA,  PANEL_NUMadcCHB,  PANEL_NUMAmax,
    PANEL_NUMBmax,     PANEL_NUMMAXvalA,  PANEL_NUMMINvalA, PANEL_NUMMAXvalB, PANEL_NUMMINvalB,
    PANEL_NUMtolval,   PANEL_LEDInput0,   PANEL_LEDInput8};

TEST_F(MainWindow, OpensAndShrinksToALaptopScreenWithEverythingInside) {
    EXPECT_LE(window_->width(), kLargestSmallWidth) << "opens wider than a laptop screen";
    EXPECT_LE(window_->height(), kLargestSmallHeight) << "opens taller than a laptop screen";
    EXPECT_LT(window_->minimumHeight(), window_->maximumHeight()) << "the operator can resize it";

    ResizeTo(1, 1);
    EXPECT_EQ(window_->size(), window_->minimumSize());
    EXPECT_LE(window_->width(), kLargestSmallWidth);
    EXPECT_LE(window_->height(), kLargestSmallHeight);
    ExpectInsideAndApart(window_, "smallest");
    const QWidget* status = ControlWidget(panelHandle, PANEL_STATUS);
    EXPECT_TRUE(status->isVisibleTo(window_));
    EXPECT_LE(status->geometry().bottom(), window_->height() - 1);

    // The program's own size calls keep the operator's least size too.
    EXPECT_EQ(SetPanelAttribute(panelHandle, PanelAttr::Height, 300), 0);
    EXPECT_EQ(window_->size(), window_->minimumSize());
    EXPECT_EQ(SetPanelAttribute(panelHandle, PanelAttr::Width, window_->minimumWidth() + 100), 0);
    EXPECT_EQ(window_->width(), window_->minimumWidth() + 100);
    EXPECT_LT(window_->minimumWidth(), window_->maximumWidth()) << "still resizable";
}

// Controls side by side in a row, left to right, as their places say.
void ExpectInARow(const std::vector<int>& row, const char* what) {
    for (std::size_t i = 1; i < row.size(); ++i) {
        EXPECT_LT(Place(row[i - 1]).right(), Place(row[i]).left()) << what << " " << i;
        const QRect a = Place(row[i - 1]);
        EXPECT_TRUE(a.top() <= Place(row[i]).center().y() &&
                    Place(row[i]).center().y() <= a.bottom())
            << what << " " << i;
    }
}

TEST_F(MainWindow, OnALargeScreenTheControlsUseTheSpace) {
    ResizeTo(1, 1);
    const QSize small = window_->size();
    std::map<int, QRect> before;
    for (int id = 1; ControlWidget(panelHandle, id) != nullptr; ++id) {
        before[id] = Place(id);
    }
    const QRect paraA = PanelWidget(panelPARA_A)->geometry();

    ResizeTo(1920, 1080);
    ASSERT_EQ(window_->size(), QSize(1920, 1080));
    const int dx = 1920 - small.width();
    const int dy = 1080 - small.height();
    ExpectInsideAndApart(window_, "1920 x 1080");

    for (int chart : kCharts) {
        EXPECT_EQ(Place(chart).topLeft(), before[chart].topLeft());
        EXPECT_EQ(Place(chart).size(), before[chart].size() + QSize(dx, dy))
            << "a chart keeps its margins to the right and bottom edges";
    }
    // The top row reaches across the window as it does at the smallest size:
    // every control and every gap grown by the same share, none left behind
    // an empty band.
    const std::vector<int> top = {PANEL_DropDCom,   PANEL_Select_CHA,   PANEL_Select_CHB,
                                  PANEL_Select_COM, PANEL_TOGBTNparaII, PANEL_RNGGraphSource,
                                  PANEL_BTNRun,     PANEL_BTNStop,      PANEL_BTNData};
    ExpectInARow(top, "top row");
    const double share = 1920.0 / small.width();
    EXPECT_EQ(Place(top.front()).left(), before[top.front()].left());
    EXPECT_EQ(Place(top.back()).right(), 1920 - (small.width() - before[top.back()].right()));
    for (std::size_t i = 0; i < top.size(); ++i) {
        EXPECT_NEAR(Place(top[i]).width(), before[top[i]].width() * share,
                    before[top[i]].width() * 0.1)
            << i;
        if (i > 0) {
            const int gap = Place(top[i]).left() - Place(top[i - 1]).right();
            const int gapBefore = before[top[i]].left() - before[top[i - 1]].right();
            EXPECT_NEAR(gap, gapBefore * share, gapBefore * 0.1 + 2) << i;
        }
    }
    // The displays under the chart stay under it and spread across its width.
    std::vector<int> displays(std::begin(kValueDisplays), std::end(kValueDisplays) - 2);
    ExpectInARow(displays, "displays");
    const QRect chart = Place(PANEL_STRIPNorm);
    EXPECT_EQ(Place(displays.front()).left(), chart.left());
    EXPECT_NEAR(chart.right() - Place(displays.back()).right(),
                before[PANEL_STRIPNorm].right() - before[displays.back()].right(), 4);
    for (int display : kValueDisplays) {
        EXPECT_EQ(Place(display).top(), before[display].top() + dy);
        EXPECT_GT(Place(display).top(), chart.bottom());
    }
    // The storage target and the parameter commands stay beside the
    // displays, at the same distance from the bottom.
    for (int command : {PANEL_LBLTarget, PANEL_RBTRam, PANEL_RBTEeprom, PANEL_RBTFile, PANEL_BTNGet,
                        PANEL_BTNSend, PANEL_ButtonTeach, PANEL_ButtonReset, PANEL_ButtonRefresh,
                        PANEL_TOGBTNMonitor}) {
        EXPECT_EQ(Place(command), before[command].translated(0, dy));
    }
    // The status line stays at the bottom, across the window.
    EXPECT_EQ(Place(PANEL_STATUS).bottom(), before[PANEL_STATUS].bottom() + dy);
    EXPECT_EQ(Place(PANEL_STATUS).left(), before[PANEL_STATUS].left());
    EXPECT_EQ(Place(PANEL_STATUS).width(), before[PANEL_STATUS].width() + dx);
    // The header band spans the width.
    EXPECT_EQ(Place(PANEL_HEADER).width(), 1920);
    EXPECT_EQ(Place(PANEL_HEADER).height(), before[PANEL_HEADER].height());
    // The parameter panels stay where they were.
    EXPECT_EQ(PanelWidget(panelPARA_A)->geometry(), paraA);
    EXPECT_EQ(paraA.topLeft(), QPoint(10, 105));

    // And back: every place as it was at the smallest size.
    ResizeTo(small.width(), small.height());
    for (const auto& [id, place] : before) {
        EXPECT_EQ(Place(id), place) << ControlWidget(panelHandle, id)->objectName().toStdString();
    }
}

TEST_F(MainWindow, TheCaptionOfAMovedDisplayMovesWithIt) {
    ResizeTo(1, 1);
    ResizeTo(1600, 900);
    for (int display : {PANEL_NUMvalNORMA, PANEL_NUMtolval}) {
        const QLabel* caption = CaptionLabel(panelHandle, display);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->geometry().bottom() + 1, Place(display).top());
        EXPECT_EQ(caption->x(), Place(display).x());
    }
}

// --- the layout keys, on a panel of their own ------------------------------------------

std::string WriteLayout(const QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath("anchors.uir");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    return path.toStdString();
}

// A 200 x 100 panel that shrinks to 150 x 80, with one control.
QByteArray PanelWith(const char* panelExtra, const char* control) {
    return QByteArray(R"({"format": "KVORMX12-layout-1", "panels": [{"name": "P", "resource": 1,
        "title": "T", "width": 200, "height": 100)") +
           panelExtra + R"(, "controls": [)" + control + "]}]}";
}

TEST(LayoutAnchors, EachEdgeHeldMovesOrStretchesItsControl) {
    struct Case {
        const char* keys; // how it follows the panel
        QRect grown;      // at 250 x 130: 50 wider, 30 taller
        QRect shrunk;     // at 150 x 80
    };
    // The control sits at 60,40, 80 x 30 on the 200 x 100 panel.
    const Case cases[] = {
        {R"("anchors": ["left", "top"])", {60, 40, 80, 30}, {60, 40, 80, 30}},
        {R"("anchors": ["right", "top"])", {110, 40, 80, 30}, {10, 40, 80, 30}},
        {R"("anchors": ["left", "bottom"])", {60, 70, 80, 30}, {60, 20, 80, 30}},
        {R"("anchors": ["left", "right", "top"])", {60, 40, 130, 30}, {60, 40, 30, 30}},
        {R"("anchors": ["left", "top", "bottom"])", {60, 40, 80, 60}, {60, 40, 80, 10}},
        {R"("anchors": ["left", "right", "top", "bottom"])", {60, 40, 130, 60}, {60, 40, 30, 10}},
        {R"("anchors": ["right", "bottom"])", {110, 70, 80, 30}, {10, 20, 80, 30}},
        // A share of the growth: half of it moves the control, or one edge.
        {R"("grow": {"x": [0.5, 0.5]})", {85, 40, 80, 30}, {35, 40, 80, 30}},
        {R"("grow": {"x": [0, 0.5], "y": [0.5, 1]})", {60, 55, 105, 45}, {60, 30, 55, 20}},
        {R"("anchors": ["right", "top"], "grow": {"y": [0, 1]})",
         {110, 40, 80, 60},
         {10, 40, 80, 10}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const std::string control =
            std::string(R"({"name": "C", "kind": "numeric", "left": 60, "top": 40, "width": 80,
            "height": 30, "caption": "Value", )") +
            c.keys + "}";
        const std::string path =
            WriteLayout(dir, PanelWith(R"(, "min_width": 150, "min_height": 80)", control.c_str()));
        const int panel = LoadPanel(0, path.c_str(), 1);
        ASSERT_GT(panel, 0) << c.keys << ": " << LastToolkitError();
        QWidget* w = PanelWidget(panel);
        // Resized while hidden: Qt tells the panel when it is shown.
        w->resize(250, 130);
        DisplayPanel(panel);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QApplication::processEvents();
        EXPECT_EQ(ControlWidget(panel, 1)->geometry(), c.grown) << c.keys;
        EXPECT_EQ(CaptionLabel(panel, 1)->geometry().bottom() + 1, c.grown.top()) << c.keys;
        w->resize(100, 50); // below its least size
        QApplication::processEvents();
        EXPECT_EQ(w->size(), QSize(150, 80)) << c.keys;
        EXPECT_EQ(ControlWidget(panel, 1)->geometry(), c.shrunk) << c.keys;
        DiscardPanel(panel);
    }
}

TEST(LayoutAnchors, APanelWithoutLeastSizeKeepsItsSize) {
    QTemporaryDir dir;
    const std::string path =
        WriteLayout(dir, PanelWith("", R"({"name": "C", "kind": "command", "left": 10, "top": 10,
            "width": 50, "height": 20, "anchors": ["right", "bottom"]})"));
    const int panel = LoadPanel(0, path.c_str(), 1);
    ASSERT_GT(panel, 0) << LastToolkitError();
    QWidget* w = PanelWidget(panel);
    EXPECT_EQ(w->minimumSize(), QSize(200, 100));
    EXPECT_EQ(w->maximumSize(), QSize(200, 100));
    DiscardPanel(panel);
}

TEST(LayoutAnchors, BadAnchorsAndLeastSizesAreRefusedWithOneLine) {
    struct Case {
        const char* what;
        const char* panelExtra;
        const char* keys; // how it follows the panel
        const char* expected;
    };
    const Case cases[] = {
        {"not a list", "", R"("anchors": "left")", "\"anchors\" must be a list of edges"},
        {"unknown edge", "", R"("anchors": ["left", "middle"])", "\"anchors\" holds \"middle\""},
        {"not a text", "", R"("anchors": ["left", 3])", "holds a value that is no text"},
        {"edge twice", "", R"("anchors": ["left", "top", "left"])", "names \"left\" twice"},
        {"no horizontal edge", "", R"("anchors": ["top"])", "must name \"left\" or \"right\""},
        {"no vertical edge", "", R"("anchors": ["left", "right"])", "and \"top\" or \"bottom\""},
        {"least width above the width", R"(, "min_width": 201)", R"("anchors": ["left", "top"])",
         "\"min_width\" is 201, outside 1 .. 200"},
        {"least height of zero", R"(, "min_height": 0)", R"("anchors": ["left", "top"])",
         "\"min_height\" is 0, outside 1 .. 100"},
        // 100 narrower, the control 90 wide from left 20 would be -10 wide.
        {"a stretching control shrinks below nothing", R"(, "min_width": 100)",
         R"("anchors": ["left", "right", "top"])",
         "(C): at the panel's smallest size, 100 x 100, it would lie at left 20, top 10, "
         "width -10, height 20, outside the panel"},
        {"a control moved past the left edge", R"(, "min_width": 100)",
         R"("anchors": ["right", "top"])",
         "(C): at the panel's smallest size, 100 x 100, it would lie at left -80"},
        {"a share moving past the left edge", R"(, "min_width": 100)", R"("grow": {"x": [1, 1]})",
         "(C): at the panel's smallest size, 100 x 100, it would lie at left -80"},
        {"grow not an object", "", R"("grow": [0, 1])",
         "\"grow\" must be an object with \"x\", \"y\" or both"},
        {"grow of an unknown axis", "", R"("grow": {"z": [0, 1]})", "unknown key \"z\""},
        {"a share above all", "", R"("grow": {"x": [0.5, 1.5]})",
         "\"grow\" \"x\" must be two fractions 0 to 1, the first not above the second"},
        {"the near edge beyond the far", "", R"("grow": {"y": [0.8, 0.2]})",
         "\"grow\" \"y\" must be two fractions 0 to 1"},
        {"one share only", "", R"("grow": {"x": [0.5]})", "\"grow\" \"x\" must be two fractions"},
        {"the focus to no control", "", R"("focus_to": "D")",
         "(C): \"focus_to\" \"D\" is no other control of the panel"},
        {"the focus to itself", "", R"("focus_to": "C")",
         "(C): \"focus_to\" \"C\" is no other control of the panel"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const std::string control =
            std::string(R"({"name": "C", "kind": "command", "left": 20, "top": 10, "width": 90,
            "height": 20, )") +
            c.keys + "}";
        const std::string path = WriteLayout(dir, PanelWith(c.panelExtra, control.c_str()));
        EXPECT_EQ(LoadPanel(0, path.c_str(), 1), TK_ERR_LAYOUT_FILE) << c.what;
        const std::string message = LastToolkitError();
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << c.what;
    }
}

} // namespace
