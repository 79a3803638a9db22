// Answers that arrive out of step with the line (stray bytes or garbage in
// front of a frame) are never decoded: the read that took them fails, and the
// exchange after it is good again.
#include "support/sim_program_fixture.h"

#include <QTimer>

#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>

#include "KVORMX12TRGVV11x.h"
#include "link/blocks.h"
#include "link/com232.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/utility.h"
#include "rarer/histories.h"
#include "rarer/live_loop.h"
#include "platform/toolkit_qt.h"
#include "state/para_record.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

#include <qcustomplot.h>

using namespace mx12;

namespace {

mx12sim::Fault GarbageFirst(int bytes) {
    mx12sim::Fault f;
    f.garbageBytes = bytes;
    return f;
}

std::vector<int> ChannelAVars() {
    return {powerA, refA, tolA, triglvlA, pretriggerA, hysteresis, average};
}

} // namespace

class OutOfStep : public SimProgramTest {
  protected:
    void SetUp() override {
        StartWithController();
        sim.clearFrameLog();
    }
};

TEST_F(OutOfStep, ParameterReadFailsAtOnceAndTheNextReadIsGood) {
    for (int bytes : {1, 4, 35}) {
        SCOPED_TRACE(bytes);
        // Values the controller does not hold, so a decode would show.
        powerA = 11;
        refA = 22;
        const std::vector<int> before = ChannelAVars();
        sim.setFault(ORD_GETRAM, GarbageFirst(bytes));
        const double start = Timer();
        PushGET(RAM, 0);
        // Failed without waiting for the time-out; nothing decoded.
        EXPECT_LT(Timer() - start, 1.0);
        EXPECT_EQ(ret, 0);
        EXPECT_EQ(rx_flag, 0);
        EXPECT_STREQ(szStatus, "Timeout-RS-232...");
        EXPECT_EQ(ChannelAVars(), before);

        sim.clearFault(ORD_GETRAM);
        PushGET(RAM, 0);
        EXPECT_EQ(ret, 1);
        const mx12sim::Words ram = sim.ramRecord(0);
        EXPECT_EQ(powerA, ram[1]);
        EXPECT_EQ(refA, ram[2]);
        EXPECT_EQ(hysteresis, ram[5]);
    }
}

TEST_F(OutOfStep, GarbageThatHidesTheWholeFrameFailsTheReadToo) {
    powerA = 11;
    // 36 garbage bytes fill a whole frame: no sync word tells where the
    // answer behind them starts, so the read fails and what follows is
    // thrown away by the next request, sent once the line is quiet.
    sim.setFault(ORD_GETRAM, GarbageFirst(36));
    PushGET(RAM, 0);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(powerA, 11);
    ASSERT_TRUE(sim.waitForFrames(1, 1.0));
    sim.clearFault(ORD_GETRAM);
    PushGET(RAM, 0);
    EXPECT_EQ(ret, 1);
    EXPECT_EQ(powerA, sim.ramRecord(0)[1]);
}

// A virtual line passes an answer on at once, so the whole of it may wait
// before the early time after the request is over. Bytes in front of a
// frame's sync word are dropped in that time only while less than a frame
// waits; a whole frame out of step is left to the read, which fails,
// instead of being cut to whatever looks like a sync word further on.
TEST_F(OutOfStep, WholeFrameOutOfStepWithinTheEarlyTimeIsNotTrimmedIntoStep) {
    sim.setPacing(false);
    ReceiveCallbackPause pause;
    for (int bytes : {1, 12}) {
        SCOPED_TRACE(bytes);
        sim.setFault(ORD_DATABLOCK, GarbageFirst(bytes));
        std::fill_n(yArrayA, PACKAGE_SAMPLES, 7);
        EXPECT_EQ(ReadData256(1, 0, ORD_DATABLOCK), -1);
        EXPECT_STREQ(szStatus, "Answer out of step while reading data package!");
        EXPECT_EQ(yArrayA[0], 0) << "the package is cleared, nothing decoded";

        // The same block in step is read.
        sim.clearFault(ORD_DATABLOCK);
        EmptyQueues(com);
        EXPECT_EQ(ReadData256(1, 0, ORD_DATABLOCK), 0);
    }
}

TEST_F(OutOfStep, LiveRunDropsAnswersOutOfStepAndGoesOn) {
    // Stray bytes in front of the answers for a while in the middle of a run.
    QTimer::singleShot(300, [this] { sim.setFault(ORD_LIVE, GarbageFirst(1)); });
    QTimer::singleShot(450, [this] { sim.clearFault(ORD_LIVE); });
    QTimer::singleShot(1000, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    EXPECT_EQ(CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr), 0);

    // Every live value on the chart is one the controller really sent.
    std::set<int> sent;
    int faulted = 0;
    int afterFault = 0;
    for (const auto& r : sim.frameLog()) {
        if (r.answer.size() == FRAME_LEN) {
            const auto words = mx12sim::decodeFrame(r.answer.data()).words;
            sent.insert(words[0]);
            afterFault += faulted > 0;
        } else {
            ++faulted;
        }
    }
    ASSERT_GT(faulted, 0);
    ASSERT_GT(afterFault, 3); // the run went on after the faulty answers
    // The chart keeps its last picture at Stop; the run's fill put 0 there.
    int plotted = 0;
    for (const auto& point : *StripChartTrace(panelHandle, PANEL_STRIPNorm, 6)->data()) {
        if (point.value != 0) {
            ++plotted;
            EXPECT_TRUE(sent.count(static_cast<int>(point.value))) << point.value;
        }
    }
    EXPECT_GT(plotted, 5);
    // The answers came right again: the status line says so, with the count
    // of the answers lost in this run.
    const std::string plural = faulted == 1 ? "" : "s";
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok! - " + std::to_string(faulted) +
                                                       " answer" + plural +
                                                       " out of step discarded in this run");
}

TEST_F(OutOfStep, RecordingSaysWhenAnswersComeRightAgain) {
    const std::string file = testing::TempDir() + "oos_record" + std::to_string(getpid()) + ".dat";
    CopyBounded(recfile_name, file.c_str());
    SetCtrlVal(panelPopUp, POPUP_NEDITRecTime, 0);
    CallCtrlCallback(panelPopUp, POPUP_NEDITRecTime, EVENT_COMMIT);
    SetCtrlVal(panelPopUp, POPUP_NEDITRecSamples, 25);
    CallCtrlCallback(panelPopUp, POPUP_NEDITRecSamples, EVENT_COMMIT);
    // Stray bytes in front of two answers early in the recording.
    QTimer::singleShot(150, [this] { sim.setFault(ORD_LIVE, GarbageFirst(1)); });
    QTimer::singleShot(150 + 60, [this] { sim.clearFault(ORD_LIVE); });
    CallCtrlCallback(panelPopUp, POPUP_BTNStartRecord, EVENT_COMMIT);
    std::remove(file.c_str());

    int faulted = 0;
    for (const auto& r : sim.frameLog()) {
        faulted += r.frame.order == ORD_LIVE && r.answer.size() > FRAME_LEN;
    }
    ASSERT_GT(faulted, 0);
    const std::string plural = faulted == 1 ? "" : "s";
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok! - " + std::to_string(faulted) +
                                                       " answer" + plural +
                                                       " out of step discarded in this run");
}

// A converter that puts stray bytes in front of every answer: no answer
// ever comes in step. The live run ends by its time-out as on a silent line,
// and says that answers came, out of step, so the operator looks at the line.
TEST_F(OutOfStep, ALiveRunWithEveryAnswerOutOfStepEndsByItsTimeout) {
    sim.setFault(ORD_LIVE, GarbageFirst(3));
    // A stop far beyond the time-out, should the run not end by itself.
    QTimer::singleShot(6000, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    const double start = Timer();
    EXPECT_EQ(CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr), 1);
    const double took = Timer() - start;
    EXPECT_GT(took, 2.0);
    EXPECT_LT(took, 3.0);
    const std::string status = CtrlText(panelHandle, PANEL_STATUS);
    EXPECT_EQ(status.rfind("Timeout RS232-Line! - ", 0), 0u) << status;
    EXPECT_NE(status.find("all out of step: look at the line"), std::string::npos) << status;
    // As after any live time-out, Run stays dimmed until Stop.
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_BTNRun, CtrlAttr::Dimmed), 1);
}
