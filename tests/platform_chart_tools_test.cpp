// What the operator does with a strip chart or XY graph, on the real widgets
// (offscreen): the legend of the named lines, the read-out under the pointer,
// wheel zoom, drag pan and the double-click back to the ranges set, and the
// context menu's "Save image..." and "Save data...".
#include "platform/toolkit.h"
#include "platform/toolkit_qt.h"
#include "platform/toolkit_testing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <string>
#include <vector>

namespace {

// A layout with one panel holding a strip chart (two traces, 101 points per screen, Y from 0 to
// 1000) and an XY graph (both axes from 0 to 100). SetUp writes it to disk and loads it.
const char* const kLayout = R"({"format": "KVORMX12-layout-1", "panels": [
 {"name": "MAIN", "resource": 1, "title": "Charts", "width": 640, "height": 860, "controls": [
  {"name": "STRIP", "kind": "stripchart", "left": 10, "top": 10, "width": 600, "height": 400,
   "caption": "Strip values", "traces": 2, "points_per_screen": 101, "ymin": 0, "ymax": 1000,
   "xname": "Samples", "yname": "Value"},
  {"name": "GRAPH", "kind": "graph", "left": 10, "top": 430, "width": 600, "height": 400,
   "caption": "Graph", "xmin": 0, "xmax": 100, "ymin": 0, "ymax": 100, "xname": "Sample",
   "yname": "Level"}
 ]}]})";
// The control ids that the toolkit calls use for the two charts in kLayout.
constexpr int STRIP = 1;
constexpr int GRAPH = 2;
// Equals the strip chart's points_per_screen, so PlotScreen fills exactly one screen.
constexpr int kPoints = 101;

// The legend as the operator reads it: each entry's text and its line's pen.
struct Entry {
    QString name;
    QColor color;
    Qt::PenStyle style;
    // The defaulted comparison lets a whole legend be checked as one vector.
    bool operator==(const Entry&) const = default;
};
// Walks the legend's items in display order and reads each one's plottable name and pen.
std::vector<Entry> Legend(QCustomPlot* plot) {
    std::vector<Entry> entries;
    for (int i = 0; i < plot->legend->itemCount(); ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(plot->legend->item(i));
        entries.push_back({item->plottable()->name(), item->plottable()->pen().color(),
                           item->plottable()->pen().style()});
    }
    return entries;
}

void Send(QWidget* w, QEvent* event) {
    QApplication::sendEvent(w, event);
}
void Wheel(QWidget* w, QPointF at, int notches) {
    // One notch is 120 units of wheel angle. A positive count turns the wheel forward, which the
    // tests use to zoom in.
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    Send(w, &event);
}
// `button` is the button that changes state and `held` is the set of buttons down after the event.
// A press therefore holds LeftButton, and a release holds none.
void Mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    Send(w, &event);
}
void MoveTo(QWidget* w, QPointF at) {
    Mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

// Opens the context menu as a right-click does and picks the entry named
// `text` with the keyboard; the menu's entries come back. The menu is open
// once the right-click returns, and what the entry does (with a queued file
// answer) is done when the key press returns.
QStringList PickFromMenu(QWidget* w, QPoint at, const QString& text) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
    Send(w, &event);
    QStringList entries;
    // The context menu shows up as the active popup, which is the only way the test reaches it.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_NE(menu, nullptr);
    if (menu == nullptr) {
        return entries;
    }
    for (QAction* a : menu->actions()) {
        entries << a->text();
        if (a->text() == text) {
            // Making the entry active lets the Return key below trigger it.
            menu->setActiveAction(a);
        }
    }
    // An entry that is not present closes the menu with Escape, so no popup is left open.
    QTest::keyClick(menu, entries.contains(text) ? Qt::Key_Return : Qt::Key_Escape);
    return entries;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // An unreadable or missing file yields an empty array, which fails any comparison with
    // expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Charts : public ::testing::Test {
  protected:
    // Writes the layout into the temporary directory, loads and shows the panel, and waits until
    // the window is exposed. Only after that do pixel positions from coordToPixel match the widget
    // on screen.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QString layout = dir_.filePath("charts.uir");
        QFile f(layout);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kLayout);
        f.close();
        // Resource 1 is the panel's "resource" number in kLayout.
        panel_ = LoadPanel(0, layout.toUtf8().constData(), 1);
        ASSERT_GT(panel_, 0) << LastToolkitError();
        DisplayPanel(panel_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(PanelWidget(panel_)));
        strip_ = ChartWidget(panel_, STRIP);
        graph_ = ChartWidget(panel_, GRAPH);
        Drain();
    }
    void TearDown() override { DiscardPanel(panel_); }
    // Processes pending events five times in short slices, so queued repaints and timer work
    // finish before the next check.
    void Drain() {
        for (int i = 0; i < 5; ++i) {
            ProcessSystemEvents(0.003);
        }
    }
    // Both traces over a whole screen: trace 1 at first + i, trace 2 at second.
    void PlotScreen(double first, double second) {
        std::vector<double> history;
        // Each sample puts trace 1's value first and trace 2's second, so history holds 2 ×
        // kPoints values. With first = 100, trace 1 runs from 100 to 200.
        for (int i = 0; i < kPoints; ++i) {
            history.push_back(first + i);
            history.push_back(second);
        }
        PlotStripChart(panel_, STRIP, history.data(), static_cast<int>(history.size()));
        Drain();
    }
    // The pixel where a value lies on a chart.
    static QPointF At(QCustomPlot* plot, double x, double y) {
        return {plot->xAxis->coordToPixel(x), plot->yAxis->coordToPixel(y)};
    }
    static QCPRange Range(QCustomPlot* plot, Axis axis) {
        return axis == Axis::X ? plot->xAxis->range() : plot->yAxis->range();
    }
    QString File(const char* name) { return dir_.filePath(QString::fromLatin1(name)); }
    // Saves through the context menu, the file dialog answered with `path`.
    void SaveThroughMenu(QCustomPlot* plot, const char* entry, const QString& path) {
        // The file dialog's answer depends on whether the path already exists. The replace
        // question is answered yes so that a second save to the same path overwrites the file.
        QueueFileSelectAnswer(QFile::exists(path) ? VAL_EXISTING_FILE_SELECTED
                                                  : VAL_NEW_FILE_SELECTED,
                              path.toUtf8().constData());
        QueueReplaceAnswer(true);
        // The right-click lands in the middle of the plot area, and the menu must list exactly the
        // two save entries.
        EXPECT_EQ(PickFromMenu(plot, plot->axisRect()->rect().center(), entry),
                  QStringList({"Save image...", "Save data..."}));
    }

    // QTemporaryDir removes the directory and every saved file when the fixture is destroyed.
    QTemporaryDir dir_;
    int panel_ = 0;
    QCustomPlot* strip_ = nullptr;
    QCustomPlot* graph_ = nullptr;
};

} // namespace

TEST_F(Charts, LegendListsTheVisibleNamedLinesInOrderAboveThePlotArea) {
    // A legend with no layout is not placed on the chart at all.
    EXPECT_EQ(strip_->legend->layout(), nullptr) << "no legend before a line has a name";
    SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Color, 0x008000);
    SetTraceAttribute(panel_, STRIP, 2, TraceAttr::Color, 0xFF0000);
    SetTraceAttribute(panel_, STRIP, 2, TraceAttr::LineStyle, static_cast<int>(TraceStyle::Dash));
    // The names are given in reverse order, but the legend follows the trace order.
    EXPECT_EQ(SetTraceAttribute(panel_, STRIP, 2, TraceAttr::Name, "Maximum"), 0);
    EXPECT_EQ(SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Name, "Upper, edge"), 0);
    PlotScreen(100, 800);
    const std::vector<Entry> both = {{"Upper, edge", QColor(0x00, 0x80, 0x00), Qt::SolidLine},
                                     {"Maximum", QColor(0xFF, 0, 0), Qt::DashLine}};
    EXPECT_EQ(Legend(strip_), both);
    // The legend must lie wholly above the plot area and inside the widget.
    const QRect legend = strip_->legend->outerRect();
    EXPECT_FALSE(legend.intersects(strip_->axisRect()->rect())) << "the traces never cross it";
    EXPECT_LT(legend.bottom(), strip_->axisRect()->rect().top());
    EXPECT_TRUE(strip_->rect().contains(legend));

    // A hidden trace drops out of the legend.
    SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Visible, 0);
    EXPECT_EQ(Legend(strip_), std::vector<Entry>(both.begin() + 1, both.end()));
    SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Visible, 1);
    SetTraceAttribute(panel_, STRIP, 2, TraceAttr::LineStyle, static_cast<int>(TraceStyle::Dot));
    EXPECT_EQ(Legend(strip_)[1].style, Qt::DotLine) << "the legend shows the pen as drawn";

    const std::uint16_t x[] = {0, 50, 100};
    const std::uint16_t y[] = {10, 20, 30};
    // The guide is plotted first and stays unnamed, so it is left out of the legend until it gets
    // a name.
    const int guide = PlotXY(panel_, GRAPH, x, y, 3, PlotStyle::DashedLine, 0x0000FF);
    const int data = PlotXY(panel_, GRAPH, x, y, 3, PlotStyle::DataCurve, 0xFF0000);
    EXPECT_EQ(SetPlotAttribute(panel_, GRAPH, data, PlotAttr::Name, "Data"), 0);
    EXPECT_EQ(Legend(graph_), (std::vector<Entry>{{"Data", QColor(0xFF, 0, 0), Qt::SolidLine}}));
    EXPECT_EQ(SetPlotAttribute(panel_, GRAPH, guide, PlotAttr::Name, "Level"), 0);
    EXPECT_EQ(Legend(graph_).size(), 2u);
    EXPECT_EQ(Legend(graph_)[0].name, "Level") << "in the order plotted";
    // A handle of -1 deletes every plot on the graph.
    DeleteGraphPlot(panel_, GRAPH, -1);
    EXPECT_EQ(graph_->legend->layout(), nullptr) << "no lines, no legend";

    // Wrong calls change nothing.
    EXPECT_EQ(SetTraceAttribute(panel_, STRIP, 3, TraceAttr::Name, "x"), TK_ERR_GENERAL);
    // These calls in turn use a trace beyond the chart's two, a null name, a number given as the
    // name, a string given as the colour, a plot already deleted, and a plot attribute on a strip
    // chart. Only the last call reports a bad attribute.
    EXPECT_EQ(SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Name, nullptr), TK_ERR_GENERAL);
    EXPECT_EQ(SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Name, 5), TK_ERR_GENERAL);
    EXPECT_EQ(SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Color, "red"), TK_ERR_GENERAL);
    EXPECT_EQ(SetPlotAttribute(panel_, GRAPH, guide, PlotAttr::Name, "gone"), TK_ERR_GENERAL);
    EXPECT_EQ(SetPlotAttribute(panel_, STRIP, 1, PlotAttr::Name, "x"), TK_ERR_BAD_ATTRIBUTE);
    EXPECT_EQ(Legend(strip_)[0].name, "Upper, edge");
}

// The program names its traces with every sample: that must cost no redraw
// of the axes and legend, only the traces' band.
TEST_F(Charts, NamesHandedWithEverySampleRedrawOnlyTheTraces) {
    SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Name, "First");
    SetTraceAttribute(panel_, STRIP, 2, TraceAttr::Name, "Second");
    PlotScreen(100, 800);
    int fullReplots = 0;
    // The counter is connected only after the first plot, so only full replots caused by the loop
    // below are counted.
    QObject::connect(strip_, &QCustomPlot::afterReplot, strip_, [&] { ++fullReplots; });
    for (int i = 0; i < 5; ++i) {
        // Setting the same name again on every sample must not count as a change.
        SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Name, "First");
        SetTraceAttribute(panel_, STRIP, 2, TraceAttr::Name, "Second");
        const double sample[] = {500.0 + i, 800};
        PlotStripChart(panel_, STRIP, sample, 2);
        Drain();
    }
    EXPECT_EQ(fullReplots, 0);
    SetTraceAttribute(panel_, STRIP, 2, TraceAttr::Name, "Renamed");
    Drain();
    EXPECT_EQ(fullReplots, 1) << "a new name redraws the legend";
}

TEST_F(Charts, WheelZoomsAroundThePointerDragPansAndDoubleClickReturns) {
    PlotScreen(100, 800);
    const QCPRange setX = Range(strip_, Axis::X);
    const QCPRange setY = Range(strip_, Axis::Y);
    // The pointer stays on the data point (30, 600) for the zoom and drag checks.
    const QPointF at = At(strip_, 30, 600);

    // Each notch scales the span of both axes by 0.85, so two notches leave 0.85 × 0.85 = 0.7225
    // of it.
    Wheel(strip_, at, 2);
    EXPECT_NEAR(Range(strip_, Axis::X).size(), setX.size() * 0.85 * 0.85, 1e-9);
    EXPECT_NEAR(Range(strip_, Axis::Y).size(), setY.size() * 0.85 * 0.85, 1e-9);
    EXPECT_NEAR(strip_->xAxis->pixelToCoord(at.x()), 30, 1e-6) << "the point stays put";
    EXPECT_NEAR(strip_->yAxis->pixelToCoord(at.y()), 600, 1e-6);
    ScaleMode mode{};
    double min = 0, max = 0;
    // Zooming changes only the view. The range the program set is still the one it reads back.
    GetAxisScalingMode(panel_, STRIP, Axis::Y, mode, min, max);
    EXPECT_EQ(QCPRange(min, max), setY) << "the program still reads the range it set";

    const QCPRange zoomedX = Range(strip_, Axis::X);
    // The wheel over the title, 3 pixels from the top, does not zoom.
    Wheel(strip_, QPointF(strip_->width() / 2.0, 3), 1); // over the title
    EXPECT_EQ(Range(strip_, Axis::X), zoomedX);

    // Dragging carries the point under the pointer along.
    Mouse(strip_, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // After the drag, the data point (30, 600) must lie under `to`.
    const QPointF to = at + QPointF(60, -40);
    Mouse(strip_, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(strip_, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(strip_->xAxis->pixelToCoord(to.x()), 30, 1e-6);
    EXPECT_NEAR(strip_->yAxis->pixelToCoord(to.y()), 600, 1e-6);
    // A move with no button held after the release must not pan the chart.
    MoveTo(strip_, at + QPointF(100, 0));
    EXPECT_NEAR(strip_->xAxis->pixelToCoord(to.x()), 30, 1e-6) << "no drag after the release";

    // A double-click restores the ranges the program set on both axes.
    Mouse(strip_, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Range(strip_, Axis::X), setX);
    EXPECT_EQ(Range(strip_, Axis::Y), setY);

    // Setting a range shows it on that axis; the reset shows the others.
    Wheel(strip_, at, 3);
    // Setting the Y range shows it at once, while X keeps its zoom.
    SetAxisScalingMode(panel_, STRIP, Axis::Y, ScaleMode::Manual, 0, 2000);
    EXPECT_EQ(Range(strip_, Axis::Y), QCPRange(0, 2000));
    EXPECT_LT(Range(strip_, Axis::X).size(), setX.size());
    EXPECT_EQ(ResetChartView(panel_, STRIP), 0);
    EXPECT_EQ(Range(strip_, Axis::X), setX);

    // Zooming stops at a thousandth of the range set, and at a hundredfold.
    Wheel(strip_, at, 100);
    EXPECT_NEAR(Range(strip_, Axis::X).size(), setX.size() / 1000, 1e-9);
    Wheel(strip_, at, -200);
    EXPECT_NEAR(Range(strip_, Axis::X).size(), setX.size() * 100, 1e-6);

    // An unknown control id is reported as such.
    EXPECT_EQ(ResetChartView(panel_, 99), TK_ERR_BAD_CONTROL);
}

// Zoomed in, a new sample still only repaints the traces' band, and must
// then be drawn where the zoomed scale puts it, the old trace gone.
TEST_F(Charts, AZoomedStripChartDrawsEachSampleWhereItBelongs) {
    SetCtrlAttribute(panel_, STRIP, CtrlAttr::NumTraces, 1);
    SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Color, 0xFF0000);
    const auto plotFlat = [this](double value) {
        std::vector<double> flat(kPoints, value);
        PlotStripChart(panel_, STRIP, flat.data(), kPoints);
        Drain();
    };
    plotFlat(500);
    // Four notches around the centre value 500 leave 0.85^4 ≈ 0.522 of the 0 to 1000 span, about
    // 239 to 761, so 470, 505 and 520 all stay in view.
    Wheel(strip_, At(strip_, 50, 500), 4);
    Drain();
    const auto shown = [this] {
        // Grabs what the screen actually shows, not a fresh render, so a partial repaint that left
        // old pixels would be seen.
        const QPoint at = strip_->mapTo(strip_->window(), QPoint(0, 0));
        return strip_->screen()
            ->grabWindow(strip_->window()->winId(), at.x(), at.y(), strip_->width(),
                         strip_->height())
            .toImage();
    };
    // Checks whether the pixel at x = 50 and the given value is the trace's red.
    const auto redAt = [this](const QImage& image, double value) {
        const QPointF p = At(strip_, 50, value);
        return image.pixelColor(static_cast<int>(p.x()), static_cast<int>(p.y())) ==
               QColor(0xFF, 0, 0);
    };
    for (double value : {520.0, 470.0, 505.0}) {
        const double before = strip_->yAxis->range().center();
        plotFlat(value);
        const QImage image = shown();
        EXPECT_TRUE(redAt(image, value)) << value;
        // Every earlier value's line must have been painted over.
        for (double old : {520.0, 470.0, 505.0}) {
            if (old != value) {
                EXPECT_FALSE(redAt(image, old)) << old << " is gone";
            }
        }
        EXPECT_EQ(strip_->yAxis->range().center(), before) << "the view stays where it is";
    }
}

TEST_F(Charts, ReadOutNamesThePointNearestThePointerAndLeavesWithIt) {
    SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Name, "Rising");
    PlotScreen(100, 800); // trace 1 runs 100 .. 200, trace 2 (no name) at 800
    EXPECT_EQ(ChartReadout(panel_, STRIP), "") << "nothing while the pointer is away";

    // The nearest point is trace 1 at x = 40, value 140. Its name comes first, on its own line.
    MoveTo(strip_, At(strip_, 40, 143));
    EXPECT_EQ(ChartReadout(panel_, STRIP), "Rising\nx = 40   y = 140");
    // Trace 2 has no name, so the read-out shows only its values.
    MoveTo(strip_, At(strip_, 60, 790));
    EXPECT_EQ(ChartReadout(panel_, STRIP), "x = 60   y = 800");

    // Far from every line, the pointer's own place.
    MoveTo(strip_, At(strip_, 60, 500));
    // The pointer's own place is shown with one decimal. The tolerances cover pointer pixels not
    // falling on whole values.
    const QRegularExpressionMatch place =
        QRegularExpression(R"(^x = (\d+\.\d)   y = (\d+\.\d)$)").match(ChartReadout(panel_, STRIP));
    ASSERT_TRUE(place.hasMatch()) << ChartReadout(panel_, STRIP).toStdString();
    EXPECT_NEAR(place.captured(1).toDouble(), 60, 0.5);
    EXPECT_NEAR(place.captured(2).toDouble(), 500, 5);

    // A line moving under the still pointer: the read-out follows it, within
    // a tenth of a second.
    MoveTo(strip_, At(strip_, 100, 203));
    EXPECT_EQ(ChartReadout(panel_, STRIP), "Rising\nx = 100   y = 200");
    const double sample[] = {205, 800};
    // After one new sample for each trace, the read-out must report 205 at x = 100 without the
    // pointer moving.
    PlotStripChart(panel_, STRIP, sample, 2);
    Drain();
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return ChartReadout(panel_, STRIP) == "Rising\nx = 100   y = 205"; }, 1000))
        << ChartReadout(panel_, STRIP).toStdString();

    // Over the title the read-out is empty, and leaving the widget clears it too.
    MoveTo(strip_, QPointF(strip_->width() / 2.0, 3)); // the title
    EXPECT_EQ(ChartReadout(panel_, STRIP), "");
    MoveTo(strip_, At(strip_, 40, 143));
    QEvent leave(QEvent::Leave);
    Send(strip_, &leave);
    EXPECT_EQ(ChartReadout(panel_, STRIP), "");

    const std::uint16_t x[] = {10, 50, 90};
    const std::uint16_t y[] = {20, 80, 20};
    const int peak = PlotXY(panel_, GRAPH, x, y, 3, PlotStyle::DataCurve, 0xFF0000);
    SetPlotAttribute(panel_, GRAPH, peak, PlotAttr::Name, "Peak");
    Drain();
    // The pointer near (52, 78) snaps to the graph's point (50, 80).
    MoveTo(graph_, At(graph_, 52, 78));
    EXPECT_EQ(ChartReadout(panel_, GRAPH), "Peak\nx = 50   y = 80");
}

TEST_F(Charts, SaveDataWritesTheValuesWithinTheVisibleRangeUnderANamingHeader) {
    // A name with a comma and quotes must be written as a CSV field in quotes, with each quote
    // doubled.
    SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Name, "Upper, \"edge\"");
    PlotScreen(100, 800.5);
    const QString path = File("strip.csv");
    SaveThroughMenu(strip_, "Save data...", path);
    // The header holds the X axis name and then each trace's name. An unnamed trace becomes "Trace
    // 2". Each row is the sample index and the traces' values, ending in CRLF.
    QByteArray expected = "Samples,\"Upper, \"\"edge\"\"\",Trace 2\r\n";
    for (int i = 0; i < kPoints; ++i) {
        expected += QByteArray::number(i) + ',' + QByteArray::number(100 + i) + ",800.5\r\n";
    }
    EXPECT_EQ(ReadAll(path), expected);

    // Zoomed in, the samples in view; a hidden trace is left out.
    SetTraceAttribute(panel_, STRIP, 2, TraceAttr::Visible, 0);
    // Five notches leave 0.85^5 ≈ 0.44 of the X span, which the check below requires to be under
    // 50 samples.
    Wheel(strip_, At(strip_, 50, 150), 5);
    const QCPRange view = Range(strip_, Axis::X);
    ASSERT_LT(view.size(), 50);
    SaveThroughMenu(strip_, "Save data...", path);
    expected = "Samples,\"Upper, \"\"edge\"\"\"\r\n";
    for (int i = 0; i < kPoints; ++i) {
        // Only the samples whose index lies inside the zoomed X range are written.
        if (view.contains(i)) {
            expected += QByteArray::number(i) + ',' + QByteArray::number(100 + i) + "\r\n";
        }
    }
    EXPECT_EQ(ReadAll(path), expected);

    // A graph: the points on its X range (0 to 100), its curves side by side.
    std::vector<std::uint16_t> x, rising, falling;
    // 128 points are plotted, but the graph's X range stops at 100, so only rows 0 to 100 are
    // saved. Unnamed curves are headed "Plot 1" and "Plot 2" under the graph's X name "Sample".
    for (int i = 0; i < 128; ++i) {
        x.push_back(static_cast<std::uint16_t>(i));
        rising.push_back(static_cast<std::uint16_t>(2 * i));
        falling.push_back(static_cast<std::uint16_t>(65535 - i));
    }
    PlotXY(panel_, GRAPH, x.data(), rising.data(), 128, PlotStyle::DataCurve, 0xFF0000);
    PlotXY(panel_, GRAPH, x.data(), falling.data(), 128, PlotStyle::ThinLine, 0);
    const QString graphPath = File("graph.csv");
    SaveThroughMenu(graph_, "Save data...", graphPath);
    expected = "Sample,Plot 1,Plot 2\r\n";
    for (int i = 0; i <= 100; ++i) {
        expected += QByteArray::number(i) + ',' + QByteArray::number(2 * i) + ',' +
                    QByteArray::number(65535 - i) + "\r\n";
    }
    EXPECT_EQ(ReadAll(graphPath), expected);

    // Cancelled: nothing written.
    const QStringList before = QDir(dir_.path()).entryList(QDir::Files);
    // A cancelled dialog writes no file and leaves the earlier file unchanged.
    QueueFileSelectAnswer(VAL_NO_FILE_SELECTED, "");
    PickFromMenu(graph_, graph_->axisRect()->rect().center(), "Save data...");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), before);
    EXPECT_EQ(ReadAll(graphPath), expected);
}

TEST_F(Charts, SaveImageWritesAReadablePngOrPdfWithTracesAndLegend) {
    SetCtrlAttribute(panel_, STRIP, CtrlAttr::NumTraces, 1);
    SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Color, 0xFF0000);
    SetTraceAttribute(panel_, STRIP, 1, TraceAttr::Name, "Live value");
    std::vector<double> flat(kPoints, 512);
    PlotStripChart(panel_, STRIP, flat.data(), kPoints);
    Drain();

    const QString png = File("chart.png");
    SaveThroughMenu(strip_, "Save image...", png);
    QImage image;
    ASSERT_TRUE(image.load(png, "PNG"));
    // The image is in device pixels, so its size scales with the pixel ratio.
    EXPECT_EQ(image.size(), strip_->size() * strip_->devicePixelRatio());
    EXPECT_EQ(image.pixelColor(At(strip_, 50, 512).toPoint()), QColor(0xFF, 0, 0))
        << "the traces are in the picture";
    const QRect icon = strip_->legend->item(0)->rect();
    bool legendIcon = false;
    // Scans the first 28 pixels of the legend entry along its middle for the red line of its icon.
    for (int x = icon.left(); x < icon.left() + 28; ++x) {
        legendIcon = legendIcon || image.pixelColor(x, icon.center().y()) == QColor(0xFF, 0, 0);
    }
    EXPECT_TRUE(legendIcon) << "and the legend";

    // The picture is the same without the read-out that the pointer shows.
    MoveTo(strip_, At(strip_, 50, 512));
    ASSERT_NE(ChartReadout(panel_, STRIP), "");
    SaveThroughMenu(strip_, "Save image...", png);
    QImage again;
    ASSERT_TRUE(again.load(png, "PNG"));
    EXPECT_EQ(again, image);

    const QString pdf = File("chart.pdf");
    // The ".pdf" extension selects PDF, checked by its header and its trailer.
    SaveThroughMenu(strip_, "Save image...", pdf);
    const QByteArray bytes = ReadAll(pdf);
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));

    // A name without an extension gets .png.
    SaveThroughMenu(strip_, "Save image...", File("chart"));
    EXPECT_TRUE(ReadAll(File("chart.png")).startsWith("\x89PNG"));
    EXPECT_FALSE(QFile::exists(File("chart")));
}

TEST_F(Charts, AFileThatCannotBeWrittenIsReportedAndNothingIsLeft) {
    PlotScreen(100, 800);
    // The directory "missing" does not exist, so the save cannot open this file.
    const QString path = File("missing/chart.png");
    QString message;
    QTimer closer;
    // Every 10 ms the timer looks for a modal message box, keeps its text and closes it, so the
    // test never blocks on the box.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            box->accept();
        }
    });
    closer.start(10);
    // The message box does not hold the event processing up: it is looked at
    // while events are processed.
    const auto waitForMessage = [&message] {
        // Waits up to 200 × 10 ms = 2 s for the message.
        for (int i = 0; i < 200 && message.isEmpty(); ++i) {
            QTest::qWait(10);
        }
    };
    SaveThroughMenu(strip_, "Save image...", path);
    waitForMessage();
    // The message names the path and then, after the colon, the reason.
    EXPECT_TRUE(message.startsWith("The image cannot be saved in " + path + ": "))
        << message.toStdString();
    EXPECT_GT(message.size(), ("The image cannot be saved in " + path + ": ").size())
        << "with the reason";
    message.clear();
    SaveThroughMenu(strip_, "Save data...", File("missing/chart.csv"));
    waitForMessage();
    EXPECT_TRUE(message.startsWith("The data cannot be saved in ")) << message.toStdString();
    // The failed saves must not create the missing directory.
    EXPECT_FALSE(QFile::exists(File("missing")));
}
