// The program's three charts as the operator reads and keeps them: the
// legends against the trace and curve tables, "Save data..." writing exactly
// the history the chart was handed (also during a live run, which goes on
// afterwards), and every new run, source and package view, or a
// double-click, showing the ranges the program set again.
#include "support/sim_program_fixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/blocks.h"
#include "link/frame.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"
#include "rarer/data_view.h"
#include "rarer/graph_source.h"
#include "rarer/histories.h"
#include "rarer/live_loop.h"
#include "rarer/strip_chart.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/para_record.h"
#include "platform/toolkit_testing.h"

using namespace mx12;

namespace {

QCustomPlot* Chart(int control) {
    return ChartWidget(panelHandle, control);
}

// A legend entry as the operator sees it: its text and its line's pen.
struct Entry {
    QString name;
    int color;
    Qt::PenStyle style;
    double width;
    // Defaulted equality lets EXPECT_EQ compare whole legends as vectors, and the operator below
    // prints a mismatching entry readably.
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << e.name.toStdString() << " #" << std::hex << e.color << std::dec << " style "
               << e.style << " width " << e.width;
}

// Walks the legend in item order and reads name and pen from the plottable that each item stands
// for, with the colour cut to 0xRRGGBB.
std::vector<Entry> Legend(int control) {
    QCPLegend* legend = Chart(control)->legend;
    std::vector<Entry> entries;
    for (int i = 0; i < legend->itemCount(); ++i) {
        QCPAbstractPlottable* line =
            qobject_cast<QCPPlottableLegendItem*>(legend->item(i))->plottable();
        entries.push_back({line->name(), static_cast<int>(line->pen().color().rgb() & 0xFFFFFF),
                           line->pen().style(), line->pen().widthF()});
    }
    return entries;
}

// What a trace of the tables must look like in the legend.
Entry Expected(const TraceLook& look, int liveColor) {
    // Thick is the only style drawn 2 px wide, Dash and Dot map to Qt's dashed and dotted pens,
    // and every other style is solid; a negative table colour means the trace takes liveColor.
    const bool thick = look.style == TraceStyle::Thick;
    const Qt::PenStyle style = look.style == TraceStyle::Dash  ? Qt::DashLine
                               : look.style == TraceStyle::Dot ? Qt::DotLine
                                                               : Qt::SolidLine;
    return {look.name, look.color >= 0 ? look.color : liveColor, style, thick ? 2.0 : 1.0};
}
// The data curve alone is 2 px wide and DashedLine is the only dashed style; a negative table
// colour follows dataColor.
Entry Expected(const CurveLook& look, int dataColor) {
    return {look.name, look.color >= 0 ? look.color : dataColor,
            look.style == PlotStyle::DashedLine ? Qt::DashLine : Qt::SolidLine,
            look.style == PlotStyle::DataCurve ? 2.0 : 1.0};
}

// Sets the value and then sends the commit event, as an operator's change does, so the program
// reacts to the new source.
void SetSource(int source) {
    SetCtrlVal(panelHandle, PANEL_RNGGraphSource, source);
    CallCtrlCallback(panelHandle, PANEL_RNGGraphSource, EVENT_COMMIT);
}

// A live answer in pp whose words differ with n.
void Answer(int n) {
    for (int i = 0; i < PNUM; ++i) {
        // For n = 1 and i = 2 this gives (37 + 22) % 1000 + 1 = 60; the + 1 keeps every word in
        // 1..1000, never zero.
        pp[i] = static_cast<std::uint16_t>((37 * n + 11 * i) % 1000 + 1);
    }
}

QCPRange Shown(int control, Axis axis) {
    QCustomPlot* plot = Chart(control);
    return axis == Axis::X ? plot->xAxis->range() : plot->yAxis->range();
}

// A wheel notch in over the middle of a chart's plot area.
void ZoomIn(int control) {
    QCustomPlot* plot = Chart(control);
    // Off-centre, so the zoom shifts the range as well as narrowing it; an angle delta of 360 is
    // three 120 steps, and a positive delta zooms in.
    const QPointF at = plot->axisRect()->rect().center() + QPointF(30, 20);
    QWheelEvent event(at, plot->mapToGlobal(at), QPoint(), QPoint(0, 360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &event);
}

// Opens a chart's context menu as a right-click does and picks `entry`.
void PickFromMenu(int control, const char* entry) {
    QCustomPlot* plot = Chart(control);
    const QPoint at = plot->axisRect()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, plot->mapToGlobal(at));
    QApplication::sendEvent(plot, &event);
    // The popup opens inside sendEvent. If it is missing, the ASSERT returns from this helper
    // only, and the calling test goes on.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    bool picked = false;
    for (QAction* a : menu->actions()) {
        // Matches by visible text; if several actions match, the last one stays active.
        if (a->text() == QLatin1String(entry)) {
            menu->setActiveAction(a);
            picked = true;
        }
    }
    // Return triggers the active action, and Escape closes the menu when nothing matched, so no
    // popup stays open for the next step.
    QTest::keyClick(menu, picked ? Qt::Key_Return : Qt::Key_Escape);
    EXPECT_TRUE(picked) << entry;
}

std::string SaveData(int control, const QString& path) {
    // Queued before the menu pick, so the file dialog that Save data opens returns path.
    QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, path.toUtf8().constData());
    PickFromMenu(control, "Save data...");
    QFile file(path);
    // A file that cannot be opened gives an empty string, and that never equals an expected CSV,
    // which always has a header row.
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "";
}

// The CSV a strip chart's history gives: the samples at x = 1 to 100 (the
// newest at the right edge), those within `shown` only.
std::string HistoryCsv(const char* xName, const TraceLook* looks, int traces, const double* history,
                       QCPRange shown) {
    // The header is the X name followed by each trace name, and every line ends in CRLF.
    std::string csv = xName;
    for (int t = 0; t < traces; ++t) {
        csv += std::string(",") + looks[t].name;
    }
    csv += "\r\n";
    // history holds traces values per row, and row k is plotted at x = k + 1; a row is kept only
    // if the inclusive range contains its x.
    for (int k = 0; k < HISTORY_SAMPLES; ++k) {
        const int x = k + 1;
        if (!shown.contains(x)) {
            continue;
        }
        csv += std::to_string(x);
        for (int t = 0; t < traces; ++t) {
            // Values are truncated to int, so the expected file holds whole numbers.
            csv += "," + std::to_string(static_cast<int>(history[k * traces + t]));
        }
        csv += "\r\n";
    }
    return csv;
}

} // namespace

class ChartTools : public ProgramTest {
  protected:
    void SetUp() override {
        StartProgram();
        ASSERT_TRUE(dir_.isValid());
    }
    QString File(const char* name) { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
};

TEST_F(ChartTools, LegendsNameEveryLineInTheColourAndStyleOfTheTables) {
    // Already before the first answer.
    std::vector<Entry> atStart;
    for (const TraceLook& look : kNormTraces) {
        atStart.push_back(Expected(look, COLOR_LIVE_A));
    }
    EXPECT_EQ(Legend(PANEL_STRIPNorm), atStart);
    std::vector<Entry> rawAtStart;
    for (const TraceLook& look : kRawTraces) {
        rawAtStart.push_back(Expected(look, -1));
    }
    EXPECT_EQ(Legend(PANEL_STRIPRaw), rawAtStart);

    struct Case {
        int source;
        int liveColor;
    };
    // For sources 0 and 1 the live traces take that channel's colour once one answer has been
    // plotted.
    for (const Case c : {Case{0, COLOR_LIVE_A}, Case{1, COLOR_LIVE_B}}) {
        SetSource(c.source);
        Answer(1);
        PlotNORMValues(arrayNORM);
        std::vector<Entry> expected;
        for (const TraceLook& look : kNormTraces) {
            expected.push_back(Expected(look, c.liveColor));
        }
        EXPECT_EQ(Legend(PANEL_STRIPNorm), expected) << "source " << c.source;
    }

    SetSource(SOURCE_RAW);
    Answer(2);
    PlotRAWValues();
    std::vector<Entry> raw;
    for (const TraceLook& look : kRawTraces) {
        raw.push_back(Expected(look, -1));
    }
    EXPECT_EQ(Legend(PANEL_STRIPRaw), raw);

    // The package view: the data curve only for a source with a package.
    std::array<std::uint16_t, GRAPH_ARRAY_LEN> curve{};
    // SOURCE_NONE has no live colour, so curves whose table colour is negative are left out of its
    // expected legend.
    for (const Case c : {Case{0, COLOR_LIVE_A}, Case{1, COLOR_LIVE_B}, Case{SOURCE_NONE, -1}}) {
        PlotDATACurve(c.source, curve.data(), curve.data(), curve.data(), curve.data(),
                      curve.data());
        std::vector<Entry> expected;
        for (const CurveLook& look : kDataCurves) {
            if (look.color >= 0 || c.liveColor >= 0) {
                expected.push_back(Expected(look, c.liveColor));
            }
        }
        EXPECT_EQ(Legend(PANEL_GRAPHData), expected) << "source " << c.source;
    }
    // After the SOURCE_NONE view exactly one curve is missing, so exactly one table curve follows
    // the source colour.
    EXPECT_EQ(Legend(PANEL_GRAPHData).size(), std::size(kDataCurves) - 1);
}

TEST_F(ChartTools, SaveDataWritesExactlyTheHistoryOnTheChart) {
    struct Case {
        int source;
        int chart;
        const TraceLook* looks;
        int traces;
        const double* history;
    };
    const Case cases[] = {
        {0, PANEL_STRIPNorm, kNormTraces, NORM_TRACES, arrayNORM},
        {SOURCE_RAW, PANEL_STRIPRaw, kRawTraces, RAW_TRACES, arrayRAW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        SetSource(c.source);
        // More answers than the history holds, so the history is full when it is saved.
        for (int n = 0; n < HISTORY_SAMPLES + 7; ++n) {
            Answer(n);
            c.source == SOURCE_RAW ? PlotRAWValues() : PlotNORMValues(arrayNORM);
        }
        // Unzoomed, X shows 0 to 100, so every history row goes into the file.
        EXPECT_EQ(SaveData(c.chart, File("whole.csv")),
                  HistoryCsv("Samples", c.looks, c.traces, c.history, QCPRange(0, 100)));
        ZoomIn(c.chart);
        const QCPRange shown = Shown(c.chart, Axis::X);
        // Needs a real zoom, narrower than 90, so the second file leaves rows out.
        ASSERT_LT(shown.size(), 90);
        EXPECT_EQ(SaveData(c.chart, File("zoomed.csv")),
                  HistoryCsv("Samples", c.looks, c.traces, c.history, shown));
    }

    // The package: the five curves at x = 1 to 127, where the X axis (1 to
    // 128) shows them; sample 0 lies left of it.
    std::array<std::uint16_t, GRAPH_ARRAY_LEN> up{}, lo{}, marker{}, data{}, level{};
    // Data rises by 3 per sample, 200 at i = 0 to 200 + 3·127 = 581 at i = 127, which equals up;
    // the marker steps from 0 to 1024 at sample 40.
    for (int i = 0; i < PACKAGE_SAMPLES; ++i) {
        data[i] = static_cast<std::uint16_t>(200 + 3 * i);
        marker[i] = i < 40 ? 0 : 1024;
        up[i] = 581;
        lo[i] = 200;
        level[i] = 400;
    }
    PlotDATACurve(0, marker.data(), data.data(), up.data(), lo.data(), level.data());
    std::string expected = "Sample,Maximum,Minimum,Marker,Data,Level\r\n";
    // Starts at 1 because sample 0 lies left of the axis. The columns run up, lo, marker, data,
    // level, which is not PlotDATACurve's argument order.
    for (int i = 1; i < PACKAGE_SAMPLES; ++i) {
        for (int v : {i, int{up[i]}, int{lo[i]}, int{marker[i]}, int{data[i]}}) {
            expected += std::to_string(v) + ",";
        }
        expected += std::to_string(level[i]) + "\r\n";
    }
    EXPECT_EQ(SaveData(PANEL_GRAPHData, File("package.csv")), expected);
}

TEST_F(ChartTools, NewSourcesViewsAndDoubleClicksShowTheRangesSet) {
    SetSource(0);
    Answer(1);
    PlotNORMValues(arrayNORM);
    // The zoom moves Y off 0..1024, and the double-click must bring back both axes.
    ZoomIn(PANEL_STRIPNorm);
    ASSERT_NE(Shown(PANEL_STRIPNorm, Axis::Y), QCPRange(0, 1024));
    QCustomPlot* norm = Chart(PANEL_STRIPNorm);
    const QPointF at = norm->axisRect()->rect().center();
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, norm->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(norm, &twice);
    EXPECT_EQ(Shown(PANEL_STRIPNorm, Axis::Y), QCPRange(0, 1024));
    EXPECT_EQ(Shown(PANEL_STRIPNorm, Axis::X), QCPRange(0, 100));

    SetSource(SOURCE_RAW);
    ProcessSystemEvents();
    ZoomIn(PANEL_STRIPRaw);
    ZoomIn(PANEL_STRIPNorm);
    ASSERT_NE(Shown(PANEL_STRIPRaw, Axis::X), QCPRange(0, 100));
    ASSERT_NE(Shown(PANEL_STRIPNorm, Axis::X), QCPRange(0, 100));
    // Another source resets both strip charts: Y to 0..1024 (normalised) and 0..4096 (raw), and X
    // to 0..100.
    SetSource(1);
    EXPECT_EQ(Shown(PANEL_STRIPNorm, Axis::Y), QCPRange(0, 1024));
    EXPECT_EQ(Shown(PANEL_STRIPNorm, Axis::X), QCPRange(0, 100));
    EXPECT_EQ(Shown(PANEL_STRIPRaw, Axis::Y), QCPRange(0, 4096));
    EXPECT_EQ(Shown(PANEL_STRIPRaw, Axis::X), QCPRange(0, 100));

    // A recording keeps its chart when the source changes, not the zoom.
    recordingActive = true;
    ZoomIn(PANEL_STRIPNorm);
    ASSERT_NE(Shown(PANEL_STRIPNorm, Axis::X), QCPRange(0, 100));
    // The source changes while recordingActive is set, and the ranges are still reset.
    SetSource(2);
    recordingActive = false;
    EXPECT_EQ(Shown(PANEL_STRIPNorm, Axis::X), QCPRange(0, 100));
    EXPECT_EQ(Shown(PANEL_STRIPNorm, Axis::Y), QCPRange(0, 1024));

    std::array<std::uint16_t, GRAPH_ARRAY_LEN> curve{};
    PlotDATACurve(0, curve.data(), curve.data(), curve.data(), curve.data(), curve.data());
    SetCtrlAttribute(panelHandle, PANEL_GRAPHData, CtrlAttr::Visible, 1);
    ProcessSystemEvents();
    ZoomIn(PANEL_GRAPHData);
    ASSERT_NE(Shown(PANEL_GRAPHData, Axis::X), QCPRange(1, 128));
    // A new package view for source 1 restores X 1..128 and Y 0..1024 after the zoom.
    PlotDATACurve(1, curve.data(), curve.data(), curve.data(), curve.data(), curve.data());
    EXPECT_EQ(Shown(PANEL_GRAPHData, Axis::X), QCPRange(1, 128));
    EXPECT_EQ(Shown(PANEL_GRAPHData, Axis::Y), QCPRange(0, 1024));
}

class ChartToolsLive : public SimProgramTest {
  protected:
    // Runs against the simulated controller, so sim.frameLog counts the frames that were really
    // exchanged.
    void SetUp() override {
        StartWithController();
        ASSERT_TRUE(dir_.isValid());
    }
    QTemporaryDir dir_;
};

// Zoomed in and saved in the middle of a live run: the file holds the
// history on the chart at that moment, the run goes on afterwards without a
// time-out, and the next run shows the whole chart again.
TEST_F(ChartToolsLive, SavingDuringARunKeepsTheRunGoing) {
    const QString csv = dir_.filePath("live.csv");
    const QString png = dir_.filePath("live.png");
    std::string saved, expected;
    int exchangesAtSave = 0;
    // The timers fire while CC_BTNRun runs the live loop: the zoom and both saves come 0.7 s into
    // the run, and Stop comes at 1.5 s.
    QTimer::singleShot(700, [&] {
        ZoomIn(PANEL_STRIPNorm);
        // The expected text is built from the history and the zoomed range in the same timer
        // callback, just before the save.
        expected = HistoryCsv("Samples", kNormTraces, NORM_TRACES, arrayNORM,
                              Shown(PANEL_STRIPNorm, Axis::X));
        saved = SaveData(PANEL_STRIPNorm, csv);
        QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, png.toUtf8().constData());
        PickFromMenu(PANEL_STRIPNorm, "Save image...");
        // The frame count is taken right after the saves; more than five further frames show that
        // the run kept exchanging.
        exchangesAtSave = static_cast<int>(sim.frameLog().size());
    });
    QTimer::singleShot(1500, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    // CC_BTNRun returns only after the Stop at 1.5 s ends the run.
    EXPECT_EQ(CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr), 0);

    EXPECT_EQ(saved, expected);
    EXPECT_GT(std::count(saved.begin(), saved.end(), '\n'), 20) << "with samples";
    EXPECT_FALSE(QImage(png).isNull());
    EXPECT_GT(static_cast<int>(sim.frameLog().size()), exchangesAtSave + 5) << "the run went on";
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok!");
    // The zoom outlasts the run that made it; the next run must reset it.
    ASSERT_NE(Shown(PANEL_STRIPNorm, Axis::X), QCPRange(0, 100));

    QTimer::singleShot(300, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr);
    EXPECT_EQ(Shown(PANEL_STRIPNorm, Axis::X), QCPRange(0, 100));
    EXPECT_EQ(Shown(PANEL_STRIPNorm, Axis::Y), QCPRange(0, 1024));
}

// The context menu and the file dialog it opens do not hold a live run up.
TEST_F(ChartToolsLive, AnOpenMenuOrSaveDialogHoldsUpNoRun) {
    // The frame count measures progress: mark is taken when the menu and then the dialog open, and
    // it is compared 0.5 s later.
    const auto frames = [this] { return static_cast<int>(sim.frameLog().size()); };
    QCustomPlot* plot = Chart(PANEL_STRIPNorm);
    int mark = 0;
    int duringMenu = -1;
    int duringDialog = -1;
    QTimer::singleShot(300, [&] {
        const QPoint at = plot->axisRect()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, plot->mapToGlobal(at));
        QApplication::sendEvent(plot, &event);
        mark = frames();
    });
    QTimer::singleShot(800, [&] {
        duringMenu = frames() - mark;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            if (a->text() == QLatin1String("Save data...")) {
                menu->setActiveAction(a);
            }
        }
        QTest::keyClick(menu, Qt::Key_Return); // no queued answer: the real dialog
        mark = frames();
    });
    QTimer::singleShot(1300, [&] {
        duringDialog = frames() - mark;
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Rejecting the dialog closes it before the Stop at 1.5 s ends the run.
        dialog->reject();
    });
    QTimer::singleShot(1500, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    EXPECT_EQ(CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr), 0);
    // About 13 exchanges in half a second on the paced line.
    EXPECT_GT(duringMenu, 8);
    EXPECT_GT(duringDialog, 8);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok!");
}
