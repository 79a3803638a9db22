// The main window's size: it opens and shrinks to a size that fits a laptop
// screen with everything inside, and on a large screen the charts grow while
// the other controls keep their places. Also the layout's "anchors" and
// "min_width"/"min_height" keys that say so, on a panel of their own.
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

TEST_F(MainWindow, OnALargeScreenTheChartsGrowAndTheRestKeepsItsPlace) {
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
    // The displays under the charts stay under them, at the same distance.
    for (int display : kValueDisplays) {
        EXPECT_EQ(Place(display), before[display].translated(0, dy));
        EXPECT_GT(Place(display).top(), Place(PANEL_STRIPNorm).bottom());
    }
    // The status line stays at the bottom, across the window.
    EXPECT_EQ(Place(PANEL_STATUS).bottom(), before[PANEL_STATUS].bottom() + dy);
    EXPECT_EQ(Place(PANEL_STATUS).left(), before[PANEL_STATUS].left());
    EXPECT_EQ(Place(PANEL_STATUS).width(), before[PANEL_STATUS].width() + dx);
    // The header band spans the width.
    EXPECT_EQ(Place(PANEL_HEADER).width(), 1920);
    EXPECT_EQ(Place(PANEL_HEADER).height(), before[PANEL_HEADER].height());

    // Buttons, selectors, the parameter panels: where they were.
    std::vector<int> moved(std::begin(kCharts), std::end(kCharts));
    moved.insert(moved.end(), std::begin(kValueDisplays), std::end(kValueDisplays));
    moved.insert(moved.end(), {PANEL_STATUS, PANEL_HEADER});
    for (const auto& [id, place] : before) {
        if (std::find(moved.begin(), moved.end(), id) == moved.end()) {
            EXPECT_EQ(Place(id), place)
                << ControlWidget(panelHandle, id)->objectName().toStdString();
        }
    }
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
        const char* anchors;
        QRect grown;  // at 250 x 130: 50 wider, 30 taller
        QRect shrunk; // at 150 x 80
    };
    // The control sits at 60,40, 80 x 30 on the 200 x 100 panel.
    const Case cases[] = {
        {R"(["left", "top"])", {60, 40, 80, 30}, {60, 40, 80, 30}},
        {R"(["right", "top"])", {110, 40, 80, 30}, {10, 40, 80, 30}},
        {R"(["left", "bottom"])", {60, 70, 80, 30}, {60, 20, 80, 30}},
        {R"(["left", "right", "top"])", {60, 40, 130, 30}, {60, 40, 30, 30}},
        {R"(["left", "top", "bottom"])", {60, 40, 80, 60}, {60, 40, 80, 10}},
        {R"(["left", "right", "top", "bottom"])", {60, 40, 130, 60}, {60, 40, 30, 10}},
        {R"(["right", "bottom"])", {110, 70, 80, 30}, {10, 20, 80, 30}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const std::string control =
            std::string(R"({"name": "C", "kind": "numeric", "left": 60, "top": 40, "width": 80,
            "height": 30, "caption": "Value", "anchors": )") +
            c.anchors + "}";
        const std::string path =
            WriteLayout(dir, PanelWith(R"(, "min_width": 150, "min_height": 80)", control.c_str()));
        const int panel = LoadPanel(0, path.c_str(), 1);
        ASSERT_GT(panel, 0) << c.anchors << ": " << LastToolkitError();
        QWidget* w = PanelWidget(panel);
        // Resized while hidden: Qt tells the panel when it is shown.
        w->resize(250, 130);
        DisplayPanel(panel);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QApplication::processEvents();
        EXPECT_EQ(ControlWidget(panel, 1)->geometry(), c.grown) << c.anchors;
        EXPECT_EQ(CaptionLabel(panel, 1)->geometry().bottom() + 1, c.grown.top()) << c.anchors;
        w->resize(100, 50); // below its least size
        QApplication::processEvents();
        EXPECT_EQ(w->size(), QSize(150, 80)) << c.anchors;
        EXPECT_EQ(ControlWidget(panel, 1)->geometry(), c.shrunk) << c.anchors;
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
        const char* anchors;
        const char* expected;
    };
    const Case cases[] = {
        {"not a list", "", R"("left")", "\"anchors\" must be a list of edges"},
        {"unknown edge", "", R"(["left", "middle"])", "\"anchors\" holds \"middle\""},
        {"not a text", "", R"(["left", 3])", "holds a value that is no text"},
        {"edge twice", "", R"(["left", "top", "left"])", "names \"left\" twice"},
        {"no horizontal edge", "", R"(["top"])", "must name \"left\" or \"right\""},
        {"no vertical edge", "", R"(["left", "right"])", "and \"top\" or \"bottom\""},
        {"least width above the width", R"(, "min_width": 201)", R"(["left", "top"])",
         "\"min_width\" is 201, outside 1 .. 200"},
        {"least height of zero", R"(, "min_height": 0)", R"(["left", "top"])",
         "\"min_height\" is 0, outside 1 .. 100"},
        // 100 narrower, the control 90 wide from left 20 would be -10 wide.
        {"a stretching control shrinks below nothing", R"(, "min_width": 100)",
         R"(["left", "right", "top"])",
         "(C): at the panel's smallest size, 100 x 100, it would lie at left 20, top 10, "
         "width -10, height 20, outside the panel"},
        {"a control moved past the left edge", R"(, "min_width": 100)", R"(["right", "top"])",
         "(C): at the panel's smallest size, 100 x 100, it would lie at left -80"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const std::string control =
            std::string(R"({"name": "C", "kind": "command", "left": 20, "top": 10, "width": 90,
            "height": 20, "anchors": )") +
            c.anchors + "}";
        const std::string path = WriteLayout(dir, PanelWith(c.panelExtra, control.c_str()));
        EXPECT_EQ(LoadPanel(0, path.c_str(), 1), TK_ERR_LAYOUT_FILE) << c.what;
        const std::string message = LastToolkitError();
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << c.what;
    }
}

} // namespace
