// Faults of the line, one answer hit at a time, at each kind of exchange: the
// connection sequence and the live run, against the simulated controller on a
// paced line. Whatever the fault, no value shown is one the controller did not
// send in step, the failure is reported with its own text, and the exchange
// after the one hit is good.
#include "support/sim_program_fixture.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "params/para_panels.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"
#include "rarer/live_loop.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "platform/toolkit_testing.h"

#include <qcustomplot.h>

using namespace mx12;

namespace {

// Puts `fault` on the answer to the n-th frame (counted from 0) of order
// `code` that the controller receives from now on, and on no other. A thread
// watches the frame log: it sets the fault once frame n - 1 is in, and clears
// it once frame n is; the next request comes an answer's time later. Gone,
// it leaves no fault behind.
class FaultOnce {
  public:
    FaultOnce(mx12sim::Simulator& sim, int code, const mx12sim::Fault& fault, int n)
        : sim_(sim), code_(code), watcher_([this, fault, n] { Watch(code_, fault, n); }) {}
    ~FaultOnce() {
        done_ = true;
        watcher_.join();
        sim_.clearFault(code_);
    }
    FaultOnce(const FaultOnce&) = delete;
    FaultOnce& operator=(const FaultOnce&) = delete;

  private:
    int Count(int code) const {
        int n = 0;
        for (const auto& r : sim_.frameLog()) {
            n += r.frame.order == code;
        }
        return n;
    }
    void Watch(int code, const mx12sim::Fault& fault, int n) {
        const int base = Count(code);
        bool set = false;
        while (!done_) {
            const int seen = Count(code) - base;
            if (seen > n) {
                sim_.clearFault(code);
                return;
            }
            if (!set && seen == n) {
                sim_.setFault(code, fault);
                set = true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

    mx12sim::Simulator& sim_;
    const int code_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

// What a parameter panel shows, in the order of a record's words 1 to 4 and
// 14 (the trigger word put together from its two controls).
std::vector<int> PanelFields(int panel) {
    return {CtrlValue(panel, PARA_A_POWER), CtrlValue(panel, PARA_A_REF),
            CtrlValue(panel, PARA_A_TOL),
            CtrlValue(panel, PARA_A_TRIGBITS) | CtrlValue(panel, PARA_A_TRIGLEVEL),
            CtrlValue(panel, PARA_A_PRETRIGGER)};
}
std::vector<int> RecordFields(const mx12sim::Words& w) {
    return {w[1], w[2], w[3], w[4], w[14]};
}
std::vector<int> CommonFields() {
    return {CtrlValue(panelPARA_C, PARA_C_HYSTERESIS), CtrlValue(panelPARA_C, PARA_C_HOLD),
            CtrlValue(panelPARA_C, PARA_C_TRIGMODE)};
}
std::vector<int> CommonFields(const mx12sim::Words& w) {
    return {w[5], w[7], w[11]};
}

// Records the simulated controller holds: every field differs from the
// layout's start values, and channel A's from channel B's.
void DistinctRecords(mx12sim::Simulator& sim) {
    for (int channel = 0; channel < 2; ++channel) {
        mx12sim::Words w = sim.ramRecord(channel);
        w[1] = static_cast<std::uint16_t>(1100 + channel);
        w[2] = static_cast<std::uint16_t>(1200 + channel);
        w[3] = static_cast<std::uint16_t>(130 + channel);
        w[4] = static_cast<std::uint16_t>(0x4000 + 140 + channel);
        w[5] = static_cast<std::uint16_t>(15 + channel);
        w[7] = static_cast<std::uint16_t>(170 + channel);
        w[14] = static_cast<std::uint16_t>(11 + channel);
        sim.setRamRecord(channel, w);
    }
}

// Whether a parameter panel's "Not read from the controller" lamp shows.
int NotReadShown(int panel) {
    const int lamp = panel == panelPARA_A   ? PARA_A_NOTREAD
                     : panel == panelPARA_B ? PARA_B_NOTREAD
                                            : PARA_C_NOTREAD;
    return CtrlAttribute(panel, lamp, CtrlAttr::Visible);
}

} // namespace

class LineFaults : public SimProgramTest {
  protected:
    void SetUp() override {
        DistinctRecords(sim);
        StartWithController();
    }
    // The layout's start values on the parameter panels, as before any read.
    void ShowStartValues() {
        for (int panel : {panelPARA_A, panelPARA_B}) {
            SetCtrlVal(panel, PARA_A_POWER, 500);
            SetCtrlVal(panel, PARA_A_REF, 2048);
            SetCtrlVal(panel, PARA_A_TOL, 512);
            SetCtrlVal(panel, PARA_A_TRIGBITS, 0xC000);
            SetCtrlVal(panel, PARA_A_TRIGLEVEL, 0);
            SetCtrlVal(panel, PARA_A_PRETRIGGER, 0);
        }
        SetCtrlVal(panelPARA_C, PARA_C_HYSTERESIS, 20);
        SetCtrlVal(panelPARA_C, PARA_C_HOLD, 100);
        SetCtrlVal(panelPARA_C, PARA_C_TRIGMODE, 0);
        GetPanelValues();
    }
};

// The fault hits the answer to channel A's parameter read in the connection
// sequence of a port change.
TEST_F(LineFaults, ConnectionSequence) {
    struct Row {
        const char* name;
        mx12sim::Fault fault;
        bool readA; // the answer still counts
    };
    const Row rows[] = {
        {"one stray byte", mx12sim::Fault{.garbageBytes = 1}, false},
        {"garbage before the answer", mx12sim::Fault{.garbageBytes = 12}, false},
        {"answer cut short", mx12sim::Fault{.shortBytes = 20}, false},
        {"extra bytes after it", mx12sim::Fault{.extraBytes = 12}, true},
        {"late answer", mx12sim::Fault{.delay = 1.7}, false},
    };
    const std::vector<int> start = {500, 2048, 512, 0xC000, 0};
    const mx12sim::Words ramA = sim.ramRecord(0);
    const mx12sim::Words ramB = sim.ramRecord(1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShowStartValues();
        {
            FaultOnce once(sim, ORD_GETRAM, row.fault, 0);
            SetCtrlVal(panelHandle, PANEL_DropDCom, 1);
            CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
        }
        EXPECT_EQ(PanelFields(panelPARA_A), row.readA ? RecordFields(ramA) : start);
        EXPECT_EQ(PanelFields(panelPARA_B), RecordFields(ramB));
        EXPECT_EQ(CommonFields(), CommonFields(ramB));
        EXPECT_EQ(NotReadShown(panelPARA_A), row.readA ? 0 : 1);
        EXPECT_EQ(NotReadShown(panelPARA_B), 0);
        EXPECT_EQ(NotReadShown(panelPARA_C), 0);
        const std::string failed = row.readA ? "" : "Timeout-RS-232... - ";
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), failed + sim.firmwareText());

        // Whatever is still on its way arrives; then a Get reads both.
        Delay(0.5);
        ProcessSystemEvents();
        CallCtrlCallback(panelHandle, PANEL_BTNGet, EVENT_COMMIT);
        EXPECT_EQ(PanelFields(panelPARA_A), RecordFields(ramA));
        EXPECT_EQ(PanelFields(panelPARA_B), RecordFields(ramB));
        EXPECT_EQ(NotReadShown(panelPARA_A), 0);
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Parameter-frame received! - Line Ok!");
    }
}

namespace {

// The live value of channel A in each answer to a live request, in order,
// counting only answers that begin with a whole frame in step.
std::vector<int> LiveValuesSent(const mx12sim::Simulator& sim, double since) {
    std::vector<int> values;
    for (const auto& r : sim.frameLog()) {
        if (r.frame.order == ORD_LIVE && r.firstByteAt >= since && r.answer.size() >= FRAME_LEN &&
            r.answer[0] == 0x00 && r.answer[1] == 0x55) {
            values.push_back(mx12sim::decodeFrame(r.answer.data()).words[0]);
        }
    }
    return values;
}

// The live values plotted on the NORM-A trace since the run's fill (which put
// 0 there; the simulator never sends 0).
std::vector<int> LiveValuesPlotted() {
    std::vector<int> values;
    for (const auto& point : *StripChartTrace(panelHandle, PANEL_STRIPNorm, 6)->data()) {
        if (point.value != 0) {
            values.push_back(static_cast<int>(point.value));
        }
    }
    return values;
}

std::vector<mx12sim::FrameRecord> LiveFrames(const mx12sim::Simulator& sim, double since) {
    std::vector<mx12sim::FrameRecord> frames;
    for (const auto& r : sim.frameLog()) {
        if (r.frame.order == ORD_LIVE && r.firstByteAt >= since) {
            frames.push_back(r);
        }
    }
    return frames;
}

// Stop, once the answer to the last request had time to come in: nothing is
// on its way when the next run starts.
void StopAndSettle() {
    CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT);
    Delay(0.1);
    CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT);
}

void PressStopAfter(double seconds) {
    QTimer::singleShot(static_cast<int>(seconds * 1000),
                       [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
}

} // namespace

// The fault hits the answer to the sixth request of a live run.
TEST_F(LineFaults, LiveRun) {
    constexpr int kHit = 5;
    struct Row {
        const char* name;
        mx12sim::Fault fault;
        const char* status; // at the end of the run
        bool runGoesOn;     // else it ends with the live time-out
    };
    // Once answers come right again after one out of step, the status line
    // says so and counts the lost one.
    constexpr const char* kRecovered = "Line Ok! - 1 answer out of step discarded in this run";
    const Row rows[] = {
        {"one stray byte", mx12sim::Fault{.garbageBytes = 1}, kRecovered, true},
        {"garbage before the answer", mx12sim::Fault{.garbageBytes = 12}, kRecovered, true},
        {"answer cut short", mx12sim::Fault{.shortBytes = 20}, "Timeout RS232-Line!", false},
        {"extra bytes after it", mx12sim::Fault{.extraBytes = 12}, "Line Ok!", true},
        {"late answer", mx12sim::Fault{.delay = 2.3}, "Timeout RS232-Line!", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StopAndSettle();
        const double since = mx12sim::steadySeconds();
        int result = -1;
        {
            FaultOnce once(sim, ORD_LIVE, row.fault, kHit);
            if (row.runGoesOn) {
                PressStopAfter(1.0);
            }
            result = CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr);
        }
        EXPECT_EQ(result, row.runGoesOn ? 0 : 1);
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), row.status);

        // Every value plotted is one the controller sent in step, in the
        // order sent: an answer behind garbage is not among them, one with
        // extra bytes behind it is.
        ASSERT_TRUE(sim.waitForFrames(sim.frameLog().size(), 3.0)); // the late one is written
        Delay(0.1);
        ProcessSystemEvents(); // and taken in
        std::vector<int> sent = LiveValuesSent(sim, since);
        const std::vector<mx12sim::FrameRecord> frames = LiveFrames(sim, since);
        ASSERT_GT(frames.size(), static_cast<std::size_t>(kHit));
        if (!row.runGoesOn) {
            EXPECT_EQ(frames.size(), static_cast<std::size_t>(kHit + 1)) << "nothing after the hit";
            sent.resize(kHit);
        }
        const std::vector<int> plotted = LiveValuesPlotted();
        ASSERT_LE(plotted.size(), sent.size());
        EXPECT_EQ(plotted, std::vector<int>(sent.begin(), sent.begin() + plotted.size()));
        if (row.runGoesOn) {
            // Stop may come between an answer and its plot, and take back the
            // request after it.
            EXPECT_GE(plotted.size() + 2, sent.size());
            EXPECT_GT(plotted.size(), static_cast<std::size_t>(kHit + 5));
            // The request after the hit went out at once, not after a time-out.
            EXPECT_LT(frames[kHit + 1].firstByteAt - frames[kHit].answerLastAt, 0.05);
        } else {
            EXPECT_EQ(plotted.size(), static_cast<std::size_t>(kHit));
            // The next run is good.
            StopAndSettle();
            const double again = mx12sim::steadySeconds();
            PressStopAfter(0.4);
            EXPECT_EQ(CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr), 0);
            const std::vector<int> sentAgain = LiveValuesSent(sim, again);
            const std::vector<int> plottedAgain = LiveValuesPlotted();
            EXPECT_GE(plottedAgain.size(), 5u);
            ASSERT_LE(plottedAgain.size(), sentAgain.size());
            EXPECT_EQ(plottedAgain,
                      std::vector<int>(sentAgain.begin(), sentAgain.begin() + plottedAgain.size()));
        }
    }
}

// A virtual line (a pseudo-terminal, a network adapter) has no line times:
// the controller's answer comes right after the request, passed on in the
// pieces the far side writes. Every exchange still takes it whole.
TEST_F(LineFaults, AnswersPassedOnInPiecesByAVirtualLine) {
    struct Row {
        std::size_t bytes;
        double gap;
        double delay; // before the answer starts
    };
    const Row rows[] = {{1, 0.0005, 0},    {8, 0.0005, 0},     {10, 0.001, 0},     {12, 0.003, 0},
                        {8, 0.004, 0.003}, {4, 0.0025, 0.007}, {1, 0.00055, 0.009}};
    const mx12sim::Words ramA = sim.ramRecord(0);
    const mx12sim::Words ramB = sim.ramRecord(1);
    sim.setPacing(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.bytes) + " bytes every " + std::to_string(row.gap) +
                     " s after " + std::to_string(row.delay) + " s");
        sim.setPieces(row.bytes, row.gap);
        sim.setAnswerDelay(row.delay);
        ShowStartValues();
        SetCtrlVal(panelHandle, PANEL_DropDCom, 1);
        CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), sim.firmwareText());
        EXPECT_EQ(PanelFields(panelPARA_A), RecordFields(ramA));
        EXPECT_EQ(PanelFields(panelPARA_B), RecordFields(ramB));

        const double since = mx12sim::steadySeconds();
        PressStopAfter(0.5);
        EXPECT_EQ(CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr), 0);
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok!");
        const std::vector<int> sent = LiveValuesSent(sim, since);
        const std::vector<int> plotted = LiveValuesPlotted();
        EXPECT_GE(plotted.size(), 10u);
        ASSERT_LE(plotted.size(), sent.size());
        EXPECT_EQ(plotted, std::vector<int>(sent.begin(), sent.begin() + plotted.size()));
        StopAndSettle();

        // The block reads wait for their bytes directly.
        SelectGraphSource(0);
        EXPECT_EQ(CallCtrlCallback(panelHandle, PANEL_BTNData, EVENT_COMMIT), 0);
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Waiting for data package 8 ... received!");
        const mx12sim::Package package = sim.package(0);
        EXPECT_TRUE(std::equal(package.begin(), package.end(), yArrayA));
    }
}

// A Get pressed during a live run reads both parameter records in between;
// neither is plotted as a live value, and the run goes on.
TEST_F(LineFaults, AParameterReadInsideALiveRunIsNoLiveValue) {
    SelectGraphSource(0);
    const double since = mx12sim::steadySeconds();
    QTimer::singleShot(300, [] { CallCtrlCallback(panelHandle, PANEL_BTNGet, EVENT_COMMIT); });
    PressStopAfter(0.8);
    EXPECT_EQ(CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr), 0);
    Delay(0.1);
    ProcessSystemEvents();
    int reads = 0;
    for (const auto& r : sim.frameLog()) {
        reads += r.frame.order == ORD_GETRAM && r.firstByteAt >= since;
    }
    EXPECT_EQ(reads, 2);
    const std::vector<int> sent = LiveValuesSent(sim, since);
    const std::vector<int> plotted = LiveValuesPlotted();
    EXPECT_GE(plotted.size(), 10u);
    // Each value plotted is one of the live values, in the order sent.
    auto next = sent.begin();
    for (int value : plotted) {
        next = std::find(next, sent.end(), value);
        ASSERT_NE(next, sent.end()) << value << " was never sent as a live value";
        ++next;
    }
}
