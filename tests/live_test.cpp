// The live run against the simulated controller: one plot and one request
// per answer, stop, the live time-out, the graph sources and chart selection.
#include "support/sim_program_fixture.h"

#include <QTimer>

#include "KVORMX12TRGVV11x.h"
#include "link/frame.h"
#include "platform/rs232.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"
#include "rarer/graph_source.h"
#include "rarer/histories.h"
#include "rarer/live_loop.h"
#include "rarer/strip_chart.h"
#include "state/para_record.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

#include <qcustomplot.h>

using namespace mx12;

namespace {

constexpr int kRunLocked[] = {PANEL_BTNRun, PANEL_BTNData, PANEL_RNGGraphSource};

int Dimmed(int control) {
    return CtrlAttribute(panelHandle, control, CtrlAttr::Dimmed);
}
int Shown(int control) {
    return CtrlAttribute(panelHandle, control, CtrlAttr::Visible);
}

int PressRun() {
    return CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr);
}

// Presses Stop from inside the run's event processing after `seconds`.
void StopAfter(double seconds) {
    QTimer::singleShot(static_cast<int>(seconds * 1000),
                       [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
}

// Live requests whose first byte reached the controller at `since` or later
// (simulator clock). A paced request is logged only once it has fully
// arrived, so the log is read after a pause longer than one frame time.
int LiveRequests(const mx12sim::PtySimulator& sim, double since = 0) {
    Delay(0.05);
    int n = 0;
    for (const auto& r : sim.frameLog()) {
        n += r.frame.order == ORD_LIVE && r.firstByteAt >= since;
    }
    return n;
}

// Samples on a chart trace that differ from the fill value: the plotted
// ones while fewer than a screen full. The chart keeps its picture at Stop.
int PlottedSamples(int chart, int trace, double fill) {
    int n = 0;
    for (const auto& point : *StripChartTrace(panelHandle, chart, trace)->data()) {
        n += point.value != fill;
    }
    return n;
}

mx12sim::Words AnswerWords(const mx12sim::FrameRecord& r) {
    return mx12sim::decodeFrame(r.answer.data()).words;
}

} // namespace

class Live : public SimProgramTest {
  protected:
    void SetUp() override {
        StartWithController();
        sim.clearFrameLog();
    }
    void SetSource(int source) {
        SetCtrlVal(panelHandle, PANEL_RNGGraphSource, source);
        CallCtrlCallback(panelHandle, PANEL_RNGGraphSource, EVENT_COMMIT);
    }
};

TEST_F(Live, EachAnswerGivesOnePlotAndOneRequestUntilStop) {
    for (int source : {0, SOURCE_RAW}) {
        SCOPED_TRACE(source);
        SetSource(source);
        const double runStart = mx12sim::steadySeconds();
        StopAfter(0.6);
        EXPECT_EQ(PressRun(), 0);
        const int requests = LiveRequests(sim, runStart);
        // Plotted samples carry the controller's live value (never 0 from
        // the simulator); the fill put 0 in that trace.
        const int plots = source == 0 ? PlottedSamples(PANEL_STRIPNorm, 6, 0)
                                      : PlottedSamples(PANEL_STRIPRaw, 1, 0);
        EXPECT_GE(requests, 3); // the rate itself is a benchmark's business
        // One plot per answer and one request after each plot; Stop empties
        // the output queue, which can take back the last request before the
        // controller has read it.
        EXPECT_GE(plots, requests - 1);
        EXPECT_LE(plots, requests);
        EXPECT_EQ(stop_flag, 1);
        for (int control : kRunLocked) {
            EXPECT_EQ(Dimmed(control), 0);
        }
        // Stop refilled both histories for the next run.
        EXPECT_EQ(arrayRAW[RAW_LEN - 2], 0);
        EXPECT_EQ(arrayNORM[NORM_LEN - 1], 0);
    }
}

TEST_F(Live, RequestsCarryChannelARecordAndGoOutOnlyAfterEachAnswer) {
    StopAfter(0.5);
    PressRun();
    const auto log = sim.frameLog();
    ASSERT_GE(log.size(), 3u);
    CopyVarsToPP(0);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].frame.order, ORD_LIVE);
        EXPECT_EQ(std::vector<int>(log[i].frame.words.begin(), log[i].frame.words.end()),
                  std::vector<int>(pp, pp + PNUM));
        if (i > 0) {
            ASSERT_GE(log[i - 1].answerLastAt, 0);
            EXPECT_GT(log[i].firstByteAt, log[i - 1].answerLastAt) << i;
        }
    }
}

TEST_F(Live, SilentControllerEndsTheRunAfterTwoSecondsWithTheControlsStillDimmed) {
    sim.setFault(ORD_LIVE, [] {
        mx12sim::Fault f;
        f.silent = true;
        return f;
    }());
    const double start = Timer();
    EXPECT_EQ(PressRun(), 1);
    const double took = Timer() - start;
    EXPECT_GT(took, 2.0);
    EXPECT_LT(took, 2.3);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Timeout RS232-Line!");
    EXPECT_EQ(stop_flag, 1);
    for (int control : kRunLocked) {
        EXPECT_EQ(Dimmed(control), 1);
    }
    CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT);
    for (int control : kRunLocked) {
        EXPECT_EQ(Dimmed(control), 0);
    }
}

TEST_F(Live, AnswersKeepTheRunGoingForLongerThanTheTimeOut) {
    // Every answer takes 0.4 s, and the run lasts longer than the 2.0 s
    // time-out: the time-out counts from the last request, not the first.
    sim.setFault(ORD_LIVE, mx12sim::Fault{.delay = 0.4});
    StopAfter(2.8);
    EXPECT_EQ(PressRun(), 0);
    EXPECT_GE(LiveRequests(sim), 6);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok!");
    EXPECT_GE(PlottedSamples(PANEL_STRIPNorm, 6, 0), 5);
}

TEST_F(Live, SourceNineSendsOneRequestAndNeverTimesOut) {
    SetSource(SOURCE_NONE);
    StopAfter(2.5);
    EXPECT_EQ(PressRun(), 0);
    EXPECT_EQ(LiveRequests(sim), 1);
    EXPECT_EQ(type, CHART_NONE);
    EXPECT_EQ(Shown(PANEL_STRIPNorm), 0);
    EXPECT_EQ(Shown(PANEL_STRIPRaw), 0);
}

TEST_F(Live, FirstPlotOfARunShowsTheBandAndOneLiveSample) {
    mx12sim::Fault once;
    once.silentAfter = 1;
    sim.setFault(ORD_LIVE, once);
    refA = 600;
    tolA = 50;
    EXPECT_EQ(PressRun(), 1); // the second request stays unanswered
    for (int k = 0; k < HISTORY_SAMPLES - 1; ++k) {
        const double* s = arrayNORM + NORM_TRACES * k;
        ASSERT_EQ(s[0], 650) << k;
        ASSERT_EQ(s[1], 550) << k;
        ASSERT_EQ(s[2], 600) << k;
        ASSERT_EQ(s[5], 0) << k;
    }
    const mx12sim::Words live = AnswerWords(sim.frameLog().at(0));
    const double* newest = arrayNORM + NORM_LEN - NORM_TRACES;
    EXPECT_EQ(newest[2], live[15]); // reference from the answer
    EXPECT_EQ(newest[5], live[0]);  // NORM-A
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_NUMvalNORMA), live[0]);
}

TEST_F(Live, ChartSelectionBetweenRuns) {
    struct Case {
        int source;
        int norm, raw;
        int type;
    };
    const Case cases[] = {
        {SOURCE_RAW, 0, 1, CHART_RAW},
        {3, 1, 0, CHART_NORM},
        {SOURCE_NONE, 0, 0, CHART_NORM},
        {1, 1, 0, CHART_NORM},
    };
    for (const Case& c : cases) {
        SetSource(c.source);
        EXPECT_EQ(Shown(PANEL_STRIPNorm), c.norm) << c.source;
        EXPECT_EQ(Shown(PANEL_STRIPRaw), c.raw) << c.source;
        EXPECT_EQ(type, c.type) << c.source; // the ring alone never sets "none"
    }
    SetSource(SOURCE_RAW);
    ScaleMode mode{};
    double min = -1, max = -1;
    GetAxisScalingMode(panelHandle, PANEL_STRIPRaw, Axis::Y, mode, min, max);
    EXPECT_EQ(mode, ScaleMode::Manual);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 4096.0);
}

TEST_F(Live, StopWithoutARunResetsAndUndims) {
    for (int control : kRunLocked) {
        SetCtrlAttribute(panelHandle, control, CtrlAttr::Dimmed, 1);
    }
    arrayRAW[5] = 99;
    arrayNORM[0] = 99;
    CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT);
    for (int control : kRunLocked) {
        EXPECT_EQ(Dimmed(control), 0);
    }
    EXPECT_EQ(arrayRAW[5], 0);
    EXPECT_EQ(arrayNORM[0], 2560);
    EXPECT_EQ(stop_flag, 1);
}

TEST(LiveShutdown, ClosingTheWindowDuringARunEndsRunAndProgram) {
    mx12sim::PtySimulator sim;
    setenv("MX12_COM1", sim.devicePath().c_str(), 1);
    const double took =
        CloseDuring([] { CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT); }, 0.6);
    EXPECT_LT(took, 2.0);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_GE(sim.frameLog().size(), 8u); // the sequence and some live requests
}
