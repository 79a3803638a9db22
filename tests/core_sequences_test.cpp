// The sequences the core owns, the same for the window and mx12ctl, run on
// the core alone (a front end that only records its status texts) against
// the simulated controller on a paced pseudo-terminal: the live pump, the
// connection sequence, the package view, the read-back compare, and the rule
// that a late answer is never the next exchange's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/blocks.h"
#include "link/com232.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/live_pump.h"
#include "params/para_orders.h"
#include "platform/events.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "rarer/live_values.h"
#include "rarer/package.h"
#include "sim/pty_simulator.h"
#include "state/front_end.h"
#include "state/globals.h"
#include "state/para_record.h"

using namespace mx12;

namespace {

std::vector<std::string> g_statuses;

// A record whose words differ from the simulator's defaults and between the
// channels.
mx12sim::Words Record(int channel, int base) {
    mx12sim::Words w{};
    w[0] = static_cast<std::uint16_t>(channel);
    for (int i = 1; i < PNUM; ++i) {
        w[i] = static_cast<std::uint16_t>(base + 10 * i + 100 * channel);
    }
    return w;
}

std::vector<int> ChannelVariables(int channel) {
    return channel == 0 ? std::vector<int>{powerA, refA, tolA, triglvlA, pretriggerA}
                        : std::vector<int>{powerB, refB, tolB, triglvlB, pretriggerB};
}
std::vector<int> ChannelWords(const mx12sim::Words& w) {
    return {w[1], w[2], w[3], w[4], w[14]};
}

int LiveRequests(const mx12sim::Simulator& sim) {
    int n = 0;
    for (const auto& r : sim.frameLog()) {
        n += r.frame.order == ORD_LIVE;
    }
    return n;
}

int Count(const std::vector<std::string>& texts, const std::string& prefix) {
    return static_cast<int>(std::count_if(
        texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
}

class CoreSequences : public ::testing::Test {
  protected:
    void SetUp() override {
        g_statuses.clear();
        SetFrontEnd({[](const char* text) { g_statuses.emplace_back(text); }, nullptr, nullptr,
                     nullptr, nullptr});
        SetParameterDefaults();
        for (int channel = 0; channel < 2; ++channel) {
            sim.setRamRecord(channel, Record(channel, 1000));
            sim.setEepromRecord(channel, Record(channel, 3000));
        }
        com = 1;
        SetComPortDevice(com, sim.devicePath().c_str());
    }
    void TearDown() override {
        ClosePort(com);
        SetComPortDevice(com, nullptr);
    }
    void Open() { ASSERT_EQ(OpenPort(com), 0); }
    std::string Last() const { return g_statuses.empty() ? "" : g_statuses.back(); }

    mx12sim::PtySimulator sim;
};

// --- a late answer is never the next exchange's ---------------------------------

// The request before each exchange got its answer only after its time-out:
// that answer comes in front of the exchange's own, and the exchange still
// takes its own.
TEST_F(CoreSequences, EveryKindOfExchangeTakesItsOwnAnswerBehindALateOne) {
    mx12sim::Package samples{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint16_t>(500 + i);
    }
    sim.setPackage(0, samples);
    sim.setFirmwareText("MX12 firmware of the late test");
    struct Kind {
        const char* name;
        bool (*exchange)(mx12sim::Simulator& sim);
    };
    const Kind kinds[] = {
        {"line check (direct read of an acknowledgement)",
         [](mx12sim::Simulator&) { return CheckComLine(com) == 1; }},
        {"parameter read (receive callback)",
         [](mx12sim::Simulator& s) {
             PushGET(EEPROM, 1);
             return rx_flag == 1 && ChannelVariables(1) == ChannelWords(s.eepromRecord(1));
         }},
        {"firmware text (direct read of a text)",
         [](mx12sim::Simulator&) {
             return GetVERSIONInfo() == FRAME_LEN &&
                    std::string(szStatus) == "MX12 firmware of the late test";
         }},
        {"reset with its read-back",
         [](mx12sim::Simulator& s) {
             return OrderAndReadBack(ORD_RESET) &&
                    ChannelVariables(0) == ChannelWords(s.eepromRecord(0));
         }},
        {"data-package block (direct read of a frame)",
         [](mx12sim::Simulator& s) {
             ReceiveCallbackPause pause;
             const mx12sim::Package p = s.package(0);
             return ReadData256(2, 0, ORD_DATABLOCK) == 0 &&
                    std::equal(yArrayA + 16, yArrayA + 32, p.begin() + 16);
         }},
        {"64-word block (direct read of a raw block)",
         [](mx12sim::Simulator& s) {
             ReceiveCallbackPause pause;
             const mx12sim::Package p = s.package(0);
             return ReadData64(64, 0, mx12sim::ORD_DATA64) == 64 &&
                    std::equal(yArrayA + 64, yArrayA + 128, p.begin() + 64);
         }},
        {"flash info block (direct read of an acknowledgement)",
         [](mx12sim::Simulator& s) {
             return SendInfoBlockToFlash(0x1234, 0x5678) == 1 &&
                    s.flashInfo() == std::array<std::uint16_t, 2>{0x5678, 0x1234};
         }},
        {"live answer (the pump)",
         [](mx12sim::Simulator& s) {
             LiveRun run;
             int answers = 0;
             run.answer = [&answers] {
                 DecodeLiveValues();
                 ++answers;
             };
             run.done = [&answers] { return answers == 1; };
             const LiveEnd end = RunLivePump(run);
             EndLiveRun();
             // The value the controller answered to that request, not a
             // word of the late parameter record.
             return end == LiveEnd::Stopped && answers == 1 && valNORMA == s.lastLiveValues()[0] &&
                    adcCHB == s.lastLiveValues()[3];
         }},
    };
    Open();
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        sim.setFault(ORD_GETRAM, mx12sim::Fault{.delay = 1.7});
        PushGET(RAM, 0); // times out at 1.5 s; its answer is on its way
        EXPECT_EQ(rx_flag, 0);
        sim.clearFault(ORD_GETRAM);
        EXPECT_TRUE(kind.exchange(sim)) << Last();
        // Whatever is still on its way arrives before the next kind.
        Delay(0.3);
        ProcessSystemEvents();
    }
}

// --- the live pump --------------------------------------------------------------

// However the answers fail (none at all, or every one out of step), a run
// without an answer in step for its time-out ends with the time-out text,
// and counts every request that got no answer in step.
TEST_F(CoreSequences, ALiveRunWithoutAnswersInStepEndsAfterItsTimeout) {
    struct Case {
        const char* name;
        mx12sim::Fault fault;
        const char* text;
    };
    const Case cases[] = {
        {"a silent controller", mx12sim::Fault{.silent = true}, "Timeout RS232-Line!"},
        // A converter that puts three bytes in front of every answer.
        {"stray bytes in front of every answer", mx12sim::Fault{.garbageBytes = 3},
         "Timeout RS232-Line! - "},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_statuses.clear();
        sim.clearFrameLog();
        sim.setFault(ORD_LIVE, c.fault);
        LiveRun run;
        run.timeout = LIVE_TIMEOUT;
        int answers = 0, lost = 0;
        run.answer = [&answers] { ++answers; };
        run.lost = [&lost](int n) { lost = n; };
        const double start = Timer();
        const LiveEnd end = RunLivePump(run);
        const double took = Timer() - start;
        EndLiveRun();
        sim.clearFault(ORD_LIVE);
        EXPECT_EQ(end, LiveEnd::TimedOut);
        EXPECT_GT(took, LIVE_TIMEOUT);
        EXPECT_LT(took, LIVE_TIMEOUT + 0.5);
        EXPECT_EQ(answers, 0);
        EXPECT_EQ(stop_flag, 1);
        ASSERT_FALSE(g_statuses.empty());
        EXPECT_EQ(Last().rfind(c.text, 0), 0u) << Last();
        // Every request the run sent went unanswered in step.
        EXPECT_TRUE(sim.waitForFrames(static_cast<std::size_t>(LiveRequests(sim)), 1.0));
        EXPECT_EQ(lost, LiveRequests(sim));
        if (c.fault.garbageBytes > 0) {
            // Answers came, many of them, but the news of them was told at
            // most once a second, with the count.
            EXPECT_GT(lost, 10);
            EXPECT_NE(Last().find(std::to_string(lost - 1) + " answers came, all out of step"),
                      std::string::npos)
                << Last();
            EXPECT_LE(Count(g_statuses, OUT_OF_STEP_TEXT), 3);
        }
    }
}

// Going on past lost answers: every request without an answer costs that
// answer, the status line says so while it lasts and once answers come
// again, and the answers in step all reach the front end.
TEST_F(CoreSequences, AGoOnRunCountsEveryLostAnswerAndSaysSo) {
    Open();
    LiveRun run;
    run.timeout = 0.3;
    run.goOn = true;
    int answers = 0, lost = 0;
    double silentFrom = 0.0;
    run.answer = [&] {
        if (++answers == 5) {
            sim.setFault(ORD_LIVE, mx12sim::Fault{.silent = true});
            silentFrom = Timer();
        }
        if (silentFrom > 0.0 && Timer() - silentFrom > 1.0) {
            sim.clearFault(ORD_LIVE);
        }
    };
    run.lost = [&](int n) {
        lost = n;
        // The answers come back after a second of silence.
        if (Timer() - silentFrom > 1.0) {
            sim.clearFault(ORD_LIVE);
        }
    };
    run.done = [&answers] { return answers >= 10; };
    EXPECT_EQ(RunLivePump(run), LiveEnd::Stopped);
    EndLiveRun();
    EXPECT_EQ(answers, 10);
    int unanswered = 0;
    for (const auto& r : sim.frameLog()) {
        unanswered += r.frame.order == ORD_LIVE && r.answer.empty();
    }
    EXPECT_GE(unanswered, 3);
    EXPECT_EQ(lost, unanswered);
    EXPECT_GE(Count(g_statuses, "No answer - going on, 1 lost"), 1);
    EXPECT_EQ(Count(g_statuses, "Line Ok! - " + std::to_string(lost) + " answers lost in this run"),
              1);
}

// The front end's answer callback sees only live answers in step, each
// once, and done() ends the run where the front end wants.
TEST_F(CoreSequences, ALiveRunHandsOnEachAnswerOnceUntilTheFrontEndIsDone) {
    Open();
    LiveRun run;
    std::vector<int> seen;
    run.answer = [&seen] {
        DecodeLiveValues();
        seen.push_back(valNORMA);
    };
    run.done = [&seen] { return seen.size() == 6; };
    EXPECT_EQ(RunLivePump(run), LiveEnd::Stopped);
    EndLiveRun();
    std::vector<int> sent;
    for (const auto& r : sim.frameLog()) {
        if (r.frame.order == ORD_LIVE && r.answer.size() == FRAME_LEN) {
            sent.push_back(r.answer[4] << 8 | r.answer[5]);
        }
    }
    ASSERT_GE(sent.size(), 6u);
    sent.resize(6);
    EXPECT_EQ(seen, sent);
    EXPECT_EQ(Last(), "Line Ok!");
}

// --- the connection sequence ---------------------------------------------------------

TEST_F(CoreSequences, TheConnectionSequenceReadsBothRecordsAndTheFirmwareText) {
    sim.setFirmwareText("MX12 \x1b]0;title\x07 fw\x1b[2J");
    const Connection c = ConnectPort(com);
    EXPECT_TRUE(c.Complete());
    EXPECT_EQ(ChannelVariables(0), ChannelWords(sim.ramRecord(0)));
    EXPECT_EQ(ChannelVariables(1), ChannelWords(sim.ramRecord(1)));
    EXPECT_EQ(target, RAM);
    // Text from the line never reaches a screen or terminal with its
    // control bytes.
    EXPECT_EQ(Last(), "MX12 .]0;title. fw.[2J");
    std::vector<int> orders;
    for (const auto& r : sim.frameLog()) {
        orders.push_back(r.frame.order);
    }
    EXPECT_EQ(orders, (std::vector<int>{ORD_ECHO, ORD_GETRAM, ORD_GETRAM, ORD_VERSION}));
}

TEST_F(CoreSequences, TheConnectionSequenceSaysWhatFailed) {
    struct Case {
        const char* name;
        int code;
        mx12sim::Fault fault;
        bool lineOk;
        const char* text;
    };
    const Case cases[] = {
        {"silent controller", mx12sim::kAllCodes, {.silent = true}, false, "Timeout < 36 Bytes"},
        {"wrong echo", ORD_ECHO, {.wrongAck = true}, false, "read error - not sync byte 0xAA!"},
        {"channel A not read", ORD_GETRAM, {.silentAfter = 0}, true, "Timeout-RS-232... - MX12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setFault(c.code, c.fault);
        const Connection got = ConnectPort(com);
        sim.clearFaults();
        EXPECT_FALSE(got.Complete());
        EXPECT_EQ(got.lineOk, c.lineOk);
        EXPECT_EQ(Last().rfind(c.text, 0), 0u) << Last();
        ClosePort(com);
        Delay(0.2);
    }
    SetComPortDevice(com, "/nonexistent/mx12-core-test");
    const Connection none = ConnectPort(com);
    EXPECT_EQ(none.opened, NoPortFoundErr);
    EXPECT_EQ(Last(),
              "No serial port found /nonexistent/mx12-core-test: No such file or directory");
}

// --- the read-back compare and the package view ------------------------------

TEST_F(CoreSequences, TheReadBackNamesEveryWordTheControllerHoldsOtherwise) {
    Open();
    std::uint16_t values[2 * PNUM];
    for (int channel = 0; channel < 2; ++channel) {
        const mx12sim::Words w = sim.eepromRecord(channel);
        std::copy(w.begin(), w.end(), values + channel * PNUM);
    }
    EXPECT_TRUE(ReadBackAndCompare(EEPROM, values).Same());
    values[2] = 999;       // refA
    values[PNUM + 14] = 4; // pretriggerB
    const ReadBack r = ReadBackAndCompare(EEPROM, values);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.differences[0].channel, 0);
    EXPECT_EQ(r.differences[0].word, 2);
    EXPECT_EQ(r.differences[0].sent, 999);
    EXPECT_EQ(r.differences[0].read, sim.eepromRecord(0)[2]);
    EXPECT_EQ(r.differences[1].channel, 1);
    EXPECT_EQ(r.differences[1].word, 14);
    sim.setFault(ORD_GETEEPROM, {.silent = true});
    EXPECT_EQ(ReadBackAndCompare(EEPROM, values).unread, 0);
}

TEST_F(CoreSequences, ThePackageViewAsksLiveFirstThenReadsEightBlocks) {
    mx12sim::Words a = sim.ramRecord(0), b = sim.ramRecord(1);
    a[11] = b[11] = 1; // trigger mode 1: a package of normalised values
    sim.setRamRecord(0, a);
    sim.setRamRecord(1, b);
    mx12sim::Package samples{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint16_t>(700 - i);
    }
    sim.setPackage(1, samples);
    Open();
    GetChannel(RAM, 0);
    GetChannel(RAM, 1);
    sim.clearFrameLog();
    int liveSeen = 0;
    std::vector<int> blocks;
    EXPECT_EQ(FetchPackageView(
                  1, [&] { ++liveSeen; }, [&](int block) { blocks.push_back(block); }),
              PackageResult::Fetched);
    EXPECT_EQ(liveSeen, 1);
    EXPECT_EQ(blocks, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(std::equal(yArrayB, yArrayB + 128, samples.begin()));
    EXPECT_EQ(upArray[0], 700);
    EXPECT_EQ(loArray[0], 700 - 127);
    std::vector<int> orders;
    for (const auto& r : sim.frameLog()) {
        orders.push_back(r.frame.order);
    }
    EXPECT_EQ(orders, (std::vector<int>{ORD_LIVE, ORD_DATABLOCK, ORD_DATABLOCK, ORD_DATABLOCK,
                                        ORD_DATABLOCK, ORD_DATABLOCK, ORD_DATABLOCK, ORD_DATABLOCK,
                                        ORD_DATABLOCK}));
    // A source without a package in this trigger mode: refused, no block.
    sim.clearFrameLog();
    EXPECT_EQ(FetchPackageView(4, {}), PackageResult::NoPackage);
    EXPECT_EQ(Last(), "No valid DATA available for this source.");
    // After the view the receive callback is back: a parameter read works.
    PushGET(RAM, 0);
    EXPECT_EQ(rx_flag, 1);
}

} // namespace
