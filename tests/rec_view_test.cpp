// The recording viewer: a recorder file read back (its format, its faults,
// each named by its line) and shown in the viewer window, one written by the
// recorder itself against the simulated controller included.
#include "support/sim_program_fixture.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/frame.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"
#include "recorder/rec_view.h"
#include "recorder/rec_view_file.h"
#include "sim/frame.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

#include <qcustomplot.h>

using namespace mx12;

namespace {

// Every recorder file starts with this text on its first line, followed by the interval in
// seconds; the tests build files by appending an interval, a line end and the sample lines.
constexpr char kHeader[] = "K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: ";

// Written in binary mode so "\r\n" and "\n" reach the parser exactly as given; the temporary
// stream is flushed and closed at the end of the statement, before any test reads the file.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The points of one curve of a viewer graph: x and y.
struct Points {
    // Parallel vectors: index i of x and y is one point of the curve.
    std::vector<double> x, y;
    QString name;
};
// Walks the chart's plottables in their order, casting each to QCPCurve and copying its keys to x
// and its values to y; the tests below rely on index 0 being channel A and index 1 channel B.
std::vector<Points> Curves(int graph) {
    std::vector<Points> curves;
    QCustomPlot* plot = ChartWidget(panelRecView, graph);
    for (int i = 0; i < plot->plottableCount(); ++i) {
        const auto* c = qobject_cast<QCPCurve*>(plot->plottable(i));
        Points p;
        p.name = c->name();
        for (const QCPCurveData& d : *c->data()) {
            p.x.push_back(d.key);
            p.y.push_back(d.value);
        }
        curves.push_back(p);
    }
    return curves;
}

std::string AxisName(int graph) {
    char name[64] = "";
    // The name is read into a 64-byte buffer; the names the tests expect ("Sample", "Time [s]")
    // fit well within it.
    GetCtrlAttribute(panelRecView, graph, CtrlAttr::XName, name, sizeof name);
    return name;
}

} // namespace

// --- reading the file ----------------------------------------------------------------

TEST(RecordingFile, ReadsHeaderAndColumnsWithEitherLineEnd) {
    // Four tab-separated values per line; the three cases differ only in their line ends, and each
    // must give interval 7 and the same two samples.
    const std::string body = "1\t2\t3\t4\r\n1024\t0\t4095\t65535\r\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"CR LF", std::string(kHeader) + "7\r\n" + body},
        {"LF", std::string(kHeader) + "7\n1\t2\t3\t4\n1024\t0\t4095\t65535\n"},
        {"last line without its end",
         std::string(kHeader) + "7\r\n1\t2\t3\t4\r\n1024\t0\t4095\t65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recording r;
        std::string error;
        ASSERT_TRUE(ParseRecording(c.text, r, error)) << error;
        EXPECT_EQ(r.interval, 7u);
        ASSERT_EQ(r.samples(), 2u);
        // Columns are indexed by the REC_ constants in file order: NORM A, NORM B, ADC A, ADC B;
        // 65535, the top of the range, is still accepted.
        EXPECT_EQ(r.columns[REC_NORM_A], (std::vector<double>{1, 1024}));
        EXPECT_EQ(r.columns[REC_NORM_B], (std::vector<double>{2, 0}));
        EXPECT_EQ(r.columns[REC_ADC_A], (std::vector<double>{3, 4095}));
        EXPECT_EQ(r.columns[REC_ADC_B], (std::vector<double>{4, 65535}));
    }
    // A header with no sample lines is a valid, empty recording, and an interval of 0 is accepted.
    Recording headerOnly;
    std::string error;
    ASSERT_TRUE(ParseRecording(std::string(kHeader) + "0\r\n", headerOnly, error)) << error;
    EXPECT_EQ(headerOnly.samples(), 0u);
}

TEST(RecordingFile, RefusesABadFileWithTheLineAndWhy) {
    const std::string h = std::string(kHeader) + "5\r\n";
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "line 1: not a recorder file (the file is empty)"},
        {"MX12para.cfg\r\n    0\r\n", "line 1: not a recorder file (no recorder header)"},
        {std::string(kHeader) + "\r\n", "line 1: the interval is not a number from 0 to 65535"},
        {std::string(kHeader) + "65536\r\n",
         "line 1: the interval is not a number from 0 to 65535"},
        {h + "1\t2\t3\t4\r\n1\t2\t3\r\n", "line 3: 3 values, 4 expected"},
        {h + "1\t2\t3\t4\t5\r\n", "line 2: 5 values, 4 expected"},
        {h + "1\t2\tx\t4\r\n", "line 2: value 3 is not a number from 0 to 65535"},
        {h + "1\t2\t3\t65536\r\n", "line 2: value 4 is not a number from 0 to 65535"},
        {h + "1\t-2\t3\t4\r\n", "line 2: value 2 is not a number from 0 to 65535"},
        {h + "1 \t2\t3\t4\r\n", "line 2: value 1 is not a number from 0 to 65535"},
        {h + "1\t\t3\t4\r\n", "line 2: value 2 is not a number from 0 to 65535"},
        {h + "1\t2\t3\t4\r\n\r\n1\t2\t3\t4\r\n", "line 3: empty line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Recording r;
        // The recording starts non-empty (interval 99) so that the checks below show a refused
        // parse resets it rather than leaving part of the file read.
        r.interval = 99;
        std::string error;
        EXPECT_FALSE(ParseRecording(c.text, r, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(r.samples(), 0u) << "nothing half-read";
        EXPECT_EQ(r.interval, 0u);
    }
}

// --- the viewer window ---------------------------------------------------------------

class RecordingViewer : public SimProgramTest {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Files live in the fixture's temporary directory, which is removed with the fixture.
    std::string Path(const char* name) const { return dir_.path().toStdString() + "/" + name; }
    QTemporaryDir dir_;
};

// Records 12 samples at interval 0 against the simulator, then expects the viewer to plot words 0
// to 3 of the first 12 live answers against sample numbers 1 to 12.
TEST_F(RecordingViewer, ShowsTheValuesTheRecorderWroteAgainstTheSampleNumber) {
    StartWithController();
    const std::string file = Path("rec.dat");
    // Points the recorder at the temporary file so the run writes there.
    CopyBounded(recfile_name, file.c_str());
    SetCtrlVal(panelPopUp, POPUP_NEDITRecTime, 0);
    SetCtrlVal(panelPopUp, POPUP_NEDITRecSamples, 12);
    ASSERT_EQ(CallCtrlCallback(panelPopUp, POPUP_BTNStartRecord, EVENT_COMMIT), 0);
    ASSERT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 12);
    std::vector<mx12sim::Words> answers;
    for (const auto& r : sim.frameLog()) {
        // Only answers of a full frame length are taken as samples; other log entries are skipped.
        if (r.frame.order == ORD_LIVE && r.answer.size() == mx12sim::kFrameBytes) {
            answers.push_back(mx12sim::decodeFrame(r.answer.data()).words);
        }
    }
    // More live requests may have gone out than the count; the file holds only the first 12
    // answers.
    ASSERT_GE(answers.size(), 12u);

    // Through the button, as the operator opens it.
    QueueFileSelectAnswer(VAL_EXISTING_FILE_SELECTED, file.c_str());
    // The queued answer stands in for the operator's pick in the file dialog, so the button opens
    // this file without a dialog being shown.
    CallCtrlCallback(panelPopUp, POPUP_BTNOpenRecording, EVENT_COMMIT);
    EXPECT_EQ(PanelAttribute(panelRecView, PanelAttr::Visible), 1);
    EXPECT_NE(CtrlText(panelRecView, RECVIEW_STRViewFile).find(file), std::string::npos);
    // With interval 0 there is no time to compute, so the choice of X axis is dimmed.
    EXPECT_EQ(CtrlAttribute(panelRecView, RECVIEW_RNGViewX, CtrlAttr::Dimmed), 1)
        << "interval 0: no time axis";

    // Per graph: its two curve names and the answer word each curve shows, words 0 and 1 on the
    // normalised graph and 2 and 3 on the ADC graph.
    const struct {
        int graph;
        const char* names[2];
        int words[2];
    } graphs[] = {{RECVIEW_GRAPHViewNorm, {"NORM A", "NORM B"}, {0, 1}},
                  {RECVIEW_GRAPHViewAdc, {"ADC A", "ADC B"}, {2, 3}}};
    // Sample numbers start at 1, not 0.
    std::vector<double> numbers;
    for (int i = 1; i <= 12; ++i) {
        numbers.push_back(i);
    }
    for (const auto& g : graphs) {
        const std::vector<Points> curves = Curves(g.graph);
        ASSERT_EQ(curves.size(), 2u);
        EXPECT_EQ(AxisName(g.graph), "Sample");
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(curves[k].name, g.names[k]);
            EXPECT_EQ(curves[k].x, numbers);
            std::vector<double> expected;
            for (int i = 0; i < 12; ++i) {
                expected.push_back(answers[i][g.words[k]]);
            }
            EXPECT_EQ(curves[k].y, expected) << g.names[k];
        }
    }
}

TEST_F(RecordingViewer, AnIntervalAboveZeroGivesATimeAxis) {
    StartProgram();
    const std::string file = Path("timed.dat");
    // Interval 5 with three samples: on the time axis sample i (from 1) lies at i times 5, giving
    // 5, 10 and 15.
    WriteFile(file, std::string(kHeader) + "5\n10\t20\t30\t40\n11\t21\t31\t41\n12\t22\t32\t42\n");
    ASSERT_TRUE(OpenRecording(file.c_str()));
    EXPECT_EQ(CtrlAttribute(panelRecView, RECVIEW_RNGViewX, CtrlAttr::Dimmed), 0);
    // Value 2 of the X ring selects time; value 1 (below) goes back to sample numbers 1, 2, 3.
    SetCtrlVal(panelRecView, RECVIEW_RNGViewX, 2);
    CallCtrlCallback(panelRecView, RECVIEW_RNGViewX, EVENT_COMMIT);
    for (int graph : {RECVIEW_GRAPHViewNorm, RECVIEW_GRAPHViewAdc}) {
        EXPECT_EQ(AxisName(graph), "Time [s]");
        for (const Points& p : Curves(graph)) {
            EXPECT_EQ(p.x, (std::vector<double>{5, 10, 15}));
        }
    }
    // The second curve of the ADC graph is the fourth column: 40, 41, 42.
    EXPECT_EQ(Curves(RECVIEW_GRAPHViewAdc)[1].y, (std::vector<double>{40, 41, 42}));
    ScaleMode mode;
    double min = 0, max = 0;
    GetAxisScalingMode(panelRecView, RECVIEW_GRAPHViewNorm, Axis::Y, mode, min, max);
    // The Y maxima are 1024 and 4095 although the data stay below 43, so the Y scale does not
    // follow the data.
    EXPECT_EQ(max, 1024);
    GetAxisScalingMode(panelRecView, RECVIEW_GRAPHViewAdc, Axis::Y, mode, min, max);
    EXPECT_EQ(max, 4095);

    SetCtrlVal(panelRecView, RECVIEW_RNGViewX, 1);
    CallCtrlCallback(panelRecView, RECVIEW_RNGViewX, EVENT_COMMIT);
    EXPECT_EQ(Curves(RECVIEW_GRAPHViewNorm)[0].x, (std::vector<double>{1, 2, 3}));
}

TEST_F(RecordingViewer, ABadFileIsRefusedWithItsLineAndTheWindowKeepsWhatItShowed) {
    StartProgram();
    const std::string good = Path("good.dat");
    WriteFile(good, std::string(kHeader) + "1\r\n1\t2\t3\t4\r\n");
    ASSERT_TRUE(OpenRecording(good.c_str()));
    const std::string shownText = CtrlText(panelRecView, RECVIEW_STRViewFile);

    // Kept to prove below that refusals in the viewer never reach the main window's status line.
    const std::string mainStatus = CtrlText(panelHandle, PANEL_STATUS);

    // The refusal stands on the viewer's own status line, not the main
    // window's.
    const std::string bad = Path("bad.dat");
    WriteFile(bad, std::string(kHeader) + "1\r\n1\t2\t3\t4\r\n5\t6\t7\r\n");
    EXPECT_FALSE(OpenRecording(bad.c_str()));
    // The message is "Cannot open recording", the path, then the parser's own text with its line
    // number.
    EXPECT_EQ(CtrlText(panelRecView, RECVIEW_STATUS),
              "Cannot open recording " + bad + ": line 3: 3 values, 4 expected");
    // The refused file replaces nothing: the name and the curves of the good file stay shown.
    EXPECT_EQ(CtrlText(panelRecView, RECVIEW_STRViewFile), shownText);
    EXPECT_EQ(Curves(RECVIEW_GRAPHViewNorm)[0].y, (std::vector<double>{1}));

    EXPECT_FALSE(OpenRecording(Path("missing.dat").c_str()));
    // A file that cannot be opened gives the system's text for a missing file instead of a line
    // number.
    EXPECT_EQ(CtrlText(panelRecView, RECVIEW_STATUS),
              "Cannot open recording " + Path("missing.dat") + ": No such file or directory");
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), mainStatus);

    // A good file shown clears the refusal.
    ASSERT_TRUE(OpenRecording(good.c_str()));
    EXPECT_EQ(CtrlText(panelRecView, RECVIEW_STATUS), "");
}

// Refused on the first try, the viewer opens to say why.
TEST_F(RecordingViewer, AFirstFileRefusedOpensTheViewerWithItsReason) {
    StartProgram();
    const std::string empty = Path("empty.dat");
    // An empty file is the first thing the viewer is asked to show, so there is no earlier
    // recording to keep.
    WriteFile(empty, "");
    QueueFileSelectAnswer(VAL_EXISTING_FILE_SELECTED, empty.c_str());
    CallCtrlCallback(panelPopUp, POPUP_BTNOpenRecording, EVENT_COMMIT);
    EXPECT_EQ(PanelAttribute(panelRecView, PanelAttr::Visible), 1);
    // rfind at position 0 checks the status begins with the prefix; the reason that follows is not
    // fixed here.
    EXPECT_EQ(CtrlText(panelRecView, RECVIEW_STATUS).rfind("Cannot open recording " + empty, 0),
              0u);
}

// The viewer draws each channel in its colour on the main window's live
// chart: the colour of the live value for a channel A source and for a
// channel B source.
TEST_F(RecordingViewer, EachChannelHasItsColourOfTheMainChart) {
    StartWithController();
    // The Run callback returns only once the run stops, so the stop is queued first and fires from
    // the run's event processing after 300 ms; the colour is that of the chart's last graph, the
    // live value.
    const auto liveColour = [](int source) {
        SelectGraphSource(source);
        QTimer::singleShot(300, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
        CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
        QCustomPlot* chart = ChartWidget(panelHandle, PANEL_STRIPNorm);
        return chart->graph(chart->graphCount() - 1)->pen().color();
    };
    const QColor a = liveColour(0);
    const QColor b = liveColour(1);
    // If both sources gave one colour, the comparisons below could not tell the channels apart.
    ASSERT_NE(a, b);

    const std::string file = Path("colours.dat");
    WriteFile(file, std::string(kHeader) + "1\n1\t2\t3\t4\n5\t6\t7\t8\n");
    ASSERT_TRUE(OpenRecording(file.c_str()));
    for (int graph : {RECVIEW_GRAPHViewNorm, RECVIEW_GRAPHViewAdc}) {
        QCustomPlot* plot = ChartWidget(panelRecView, graph);
        ASSERT_EQ(plot->plottableCount(), 2);
        EXPECT_EQ(plot->plottable(0)->pen().color(), a) << plot->plottable(0)->name().toStdString();
        EXPECT_EQ(plot->plottable(1)->pen().color(), b) << plot->plottable(1)->name().toStdString();
    }
}

// Made taller, both graphs grow, half each; zoomed or panned on either, both
// show the same stretch of the recording, and a double-click brings both back.
TEST_F(RecordingViewer, BothGraphsGrowAndZoomTogetherAlongTheirXAxis) {
    StartProgram();
    const std::string file = Path("long.dat");
    std::string text = std::string(kHeader) + "1\n";
    // 200 samples at interval 1: the normalised columns hold i, the ADC columns 4 times i.
    for (int i = 0; i < 200; ++i) {
        text += std::to_string(i) + "\t" + std::to_string(i) + "\t" + std::to_string(4 * i) + "\t" +
                std::to_string(4 * i) + "\n";
    }
    WriteFile(file, text);
    ASSERT_TRUE(OpenRecording(file.c_str()));
    QWidget* window = PanelWidget(panelRecView);
    // Waiting until the window is exposed ensures the layout has given both graphs their geometry
    // before it is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCustomPlot* norm = ChartWidget(panelRecView, RECVIEW_GRAPHViewNorm);
    QCustomPlot* adc = ChartWidget(panelRecView, RECVIEW_GRAPHViewAdc);
    const QRect normBefore = norm->geometry();
    const QRect adcBefore = adc->geometry();
    // 200 pixels more height must be split evenly: 100 to each graph.
    window->resize(window->width(), window->height() + 200);
    QApplication::processEvents();
    EXPECT_EQ(norm->height(), normBefore.height() + 100);
    EXPECT_EQ(adc->height(), adcBefore.height() + 100);
    EXPECT_GT(adc->geometry().top(), norm->geometry().bottom());

    const QCPRange home = norm->xAxis->range();
    const QCPRange adcY = adc->yAxis->range();
    // Three notches (3 times 120) of forward wheel at the centre of the normalised graph's axis
    // area zoom in around that point.
    const QPointF at = norm->axisRect()->rect().center();
    QWheelEvent wheel(at, norm->mapToGlobal(at), QPoint(), QPoint(0, 3 * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(norm, &wheel);
    EXPECT_LT(norm->xAxis->range().size(), home.size()) << "zoomed in";
    EXPECT_EQ(adc->xAxis->range(), norm->xAxis->range());
    // Only the X ranges are shared; each graph's Y range stays its own.
    EXPECT_EQ(adc->yAxis->range(), adcY) << "the other's Y axis stays its own";

    // Dragging 80 pixels to the left on the ADC graph moves its view to later samples, so the
    // lower bound rises above the home range, and the other graph follows.
    const QPoint from = adc->axisRect()->rect().center();
    QTest::mousePress(adc, Qt::LeftButton, {}, from);
    QTest::mouseMove(adc, from + QPoint(-80, 0));
    QTest::mouseRelease(adc, Qt::LeftButton, {}, from + QPoint(-80, 0));
    EXPECT_GT(adc->xAxis->range().lower, home.lower) << "panned";
    EXPECT_EQ(norm->xAxis->range(), adc->xAxis->range());

    // A double-click restores the range shown before the zoom, on both graphs.
    QTest::mouseDClick(norm, Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(norm->xAxis->range(), home);
    EXPECT_EQ(adc->xAxis->range(), home);
}
