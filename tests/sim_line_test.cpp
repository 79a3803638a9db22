// The simulated controller's line: 19200-baud pacing, resynchronisation after
// garbage, faults and hang-up, over a real pseudo-terminal.

#include "sim/pty_simulator.h"
#include "sim/raw_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

using namespace mx12sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a PtySimulator in this process and talks to it through a RawPort on its pseudo-terminal.
// The tests check the line's timing, recovery after garbage, the faults that reshape or withhold
// answers, hang-up and the frame log. Each SimLine test gets a fresh simulator and a port opened
// on its device path. For each request, frameLog records when its bytes arrived and when the
// answer was written; the timing tests compare these times with kFrameTime. Faults are set per
// order or for kAllCodes, and most tests switch pacing off so only the bytes matter.
constexpr double kFrameTime = 0.01875; // 36 bytes at 1920 bytes/s
// The allowed timing difference: 3 ms is 16% of a frame time.
constexpr double kTolerance = 0.003;

Bytes request(std::uint16_t order, const Words& words = {}) {
    const FrameBytes f = encodeFrame({order, words});
    return {f.begin(), f.end()};
}

// The unfaulted echo answer to request(ORD_ECHO, {0, 500}).
Bytes echoAnswer() {
    // The answer repeats the request's words, except that word 0 becomes the acknowledgement
    // 0x00AA; word 1 stays 500.
    Bytes b = request(ORD_ECHO, {0x00AA, 500});
    return b;
}

Bytes garbage(std::size_t n) {
    Bytes b;
    // garbageByte depends only on the index, so garbage(n) is the same on every call, which the
    // fault expectations below rely on.
    for (std::size_t i = 0; i < n; ++i)
        b.push_back(garbageByte(i));
    return b;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For the seven samples taken here this is the fourth smallest, the true middle. v must not be
    // empty, and it is taken by value, so sorting leaves the caller's vector alone.
    return v[v.size() / 2];
}

class SimLine : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(port.isOpen()); }

    // Declared before port, so the simulator and its pseudo-terminal exist when port opens
    // devicePath.
    PtySimulator sim;
    RawPort port{sim.devicePath()};
};

} // namespace

TEST(SimGarbage, NeverLooksLikeASync) {
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_NE(garbageByte(i), 0x00);
        EXPECT_NE(garbageByte(i), 0x55);
    }
    EXPECT_EQ(garbage(3), (Bytes{0xFF, 0xFE, 0xFD}));
}

TEST_F(SimLine, PacedFrameTakesEighteenPointSevenFiveMilliseconds) {
    std::vector<double> inbound, outbound, roundTrip, spread;
    for (int n = 0; n < 7; ++n) {
        // Taken before the write, so each round trip holds both the request's and the answer's
        // time on the line.
        const double sent = steadySeconds();
        ASSERT_TRUE(port.write(request(ORD_ECHO, {0, 500})));
        std::vector<double> arrivals;
        const Bytes answer = port.read(36, 1.0, &arrivals);
        ASSERT_EQ(answer, echoAnswer());
        roundTrip.push_back(arrivals.back() - sent);
        spread.push_back(arrivals.back() - arrivals.front());
        // Waits until the simulator has logged this request, so that frameLog().back() is the
        // frame just answered.
        ASSERT_TRUE(sim.waitForFrames(static_cast<std::size_t>(n + 1), 1.0));
        const FrameRecord r = sim.frameLog().back();
        inbound.push_back(r.completeAt - r.firstByteAt);
        outbound.push_back(r.answerLastAt - r.completeAt);
        // No answer byte leaves before the request has fully arrived.
        EXPECT_GE(r.answerFirstAt, r.completeAt);
    }
    // Medians over seven runs keep a single slow wake-up from failing the check.
    EXPECT_NEAR(median(inbound), kFrameTime, kTolerance);
    EXPECT_NEAR(median(outbound), kFrameTime, kTolerance);
    // A whole request and answer can never beat the line.
    // The quickest takes the two frame times: each round trip also holds
    // this reader's own wake-up, which other processes on a busy machine
    // (ctest -j 4 on two cores) stretch by several milliseconds.
    const double quickest = *std::min_element(roundTrip.begin(), roundTrip.end());
    EXPECT_GE(quickest, 2 * kFrameTime);
    EXPECT_NEAR(quickest, 2 * kFrameTime, kTolerance);
    // The answer trickles in: the first chunk of at most 8 bytes leaves after
    // 8 byte times, the last byte after 36.
    EXPECT_NEAR(median(spread), 28 * kFrameTime / 36, kTolerance);
}

TEST_F(SimLine, BackToBackRequestsQueueOnTheLine) {
    // All 72 bytes go out in one write, so any spacing between the two frames comes from the
    // simulator's pacing.
    ASSERT_TRUE(port.write(concat(request(ORD_ECHO, {0, 500}), request(ORD_ECHO, {0, 500}))));
    const Bytes both = port.read(72, 1.0);
    EXPECT_EQ(both, concat(echoAnswer(), echoAnswer()));
    ASSERT_TRUE(sim.waitForFrames(2, 1.0));
    const auto log = sim.frameLog();
    // The second request reaches the controller only after the first has
    // passed, and its answer follows the first answer on the line.
    EXPECT_NEAR(log[1].firstByteAt, log[0].completeAt, 1e-6);
    // From the first byte of request 1 to the end of request 2 takes two frame times, 0.0375 s.
    EXPECT_NEAR(log[1].completeAt - log[0].firstByteAt, 2 * kFrameTime, 1e-6);
    EXPECT_GE(log[1].answerFirstAt, log[0].answerLastAt);
}

TEST_F(SimLine, AnswerDelayAddsReactionTime) {
    sim.setAnswerDelay(0.05);
    ASSERT_TRUE(port.write(request(ORD_ECHO, {0, 500})));
    EXPECT_EQ(port.read(36, 1.0), echoAnswer());
    ASSERT_TRUE(sim.waitForFrames(1, 1.0));
    const FrameRecord r = sim.frameLog().back();
    // The delay comes on top of the line: the first answer byte leaves at least 0.05 s after the
    // request is complete, and the last one a frame time later still.
    EXPECT_GE(r.answerFirstAt - r.completeAt, 0.05);
    EXPECT_GE(r.answerLastAt - r.completeAt, 0.05 + kFrameTime);
}

TEST_F(SimLine, WithoutPacingTheAnswerGoesInOneWrite) {
    sim.setPacing(false);
    ASSERT_TRUE(port.write(request(ORD_ECHO, {0, 500})));
    EXPECT_EQ(port.read(36, 1.0), echoAnswer());
    ASSERT_TRUE(sim.waitForFrames(1, 1.0));
    const FrameRecord r = sim.frameLog().back();
    // written is the size of the single write: all 36 bytes, with no time between the first and
    // last answer byte.
    EXPECT_EQ(r.written, 36u);
    EXPECT_EQ(r.answerFirstAt, r.answerLastAt);
    EXPECT_LT(r.completeAt - r.firstByteAt, 0.001);
}

TEST_F(SimLine, ResynchronisesAfterGarbage) {
    sim.setPacing(false);
    const Bytes echo = request(ORD_ECHO, {0, 500});
    struct Case {
        const char* name;
        Bytes before;
        double gap; // quiet seconds between the garbage and the frame
    };
    const Case cases[] = {
        {"noise", {0xFF, 0x55, 0x13, 0x00, 0x00, 0xAA, 0x55}, 0},
        {"a lone zero", {0x00}, 0},
        {"half a frame, then a quiet gap", Bytes(echo.begin(), echo.begin() + 18), 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty log, so the size check below counts only this case's
        // frame.
        sim.clearFrameLog();
        ASSERT_TRUE(port.write(c.before));
        // For the half frame, the quiet gap lets the pending 18 bytes go stale before the echo
        // arrives, so they are not joined to it.
        std::this_thread::sleep_for(std::chrono::duration<double>(c.gap));
        ASSERT_TRUE(port.write(echo));
        EXPECT_EQ(port.read(36, 1.0), echoAnswer());
        // Garbage must not bring a second answer after the echo's.
        EXPECT_TRUE(port.readUntilQuiet(0.1, 0.2).empty());
        ASSERT_EQ(sim.frameLog().size(), 1u);
    }
    // The count adds up over the three cases: 7 noise bytes, 1 zero and 18 stale bytes make at
    // least 26.
    EXPECT_GE(sim.discardedBytes(), 7u + 1 + 18);
}

TEST_F(SimLine, SurvivesRandomInput) {
    sim.setPacing(false);
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random(4711);
    Bytes noise(20000);
    // A quarter of the bytes are 00 and about three in sixteen are 55, so false syncs and partial
    // frames are frequent. The second random() call happens only when the first test fails.
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random() % 4 == 0   ? 0x00
                                      : random() % 4 == 0 ? 0x55
                                                          : random());
    // The noise goes out as 40 pieces of 500 bytes, and whatever answers it provokes are drained
    // after each piece.
    for (std::size_t i = 0; i < noise.size(); i += 500) {
        ASSERT_TRUE(port.write(Bytes(noise.begin() + static_cast<long>(i),
                                     noise.begin() + static_cast<long>(i + 500))));
        port.readUntilQuiet(0.005, 0.05);
    }
    // A longer drain (0.2 s quiet, 2 s at most) empties the line, so the final read sees only the
    // echo's answer.
    port.readUntilQuiet(0.2, 2.0);
    ASSERT_TRUE(port.write(request(ORD_ECHO, {0, 500})));
    EXPECT_EQ(port.read(36, 1.0), echoAnswer());
}

TEST_F(SimLine, FaultsShapeTheAnswer) {
    sim.setPacing(false);
    const Bytes normal = echoAnswer();
    Bytes wrongAck = normal;
    // The fault swaps the two bytes of word 0: 00 AA becomes AA 00.
    wrongAck[4] = 0xAA;
    wrongAck[5] = 0x00;
    struct Case {
        const char* name;
        Fault fault;
        Bytes expected;
    };
    // Faults combine in a fixed order: garbage first, then the answer cut to shortBytes, then
    // extraBytes of garbage. Each garbage run starts again at garbageByte(0), and an explicit
    // shortBytes of 0 keeps none of the answer.
    const Case cases[] = {
        {"silent", {.silent = true}, {}},
        {"short", {.shortBytes = 10}, Bytes(normal.begin(), normal.begin() + 10)},
        {"extra", {.extraBytes = 5}, concat(normal, garbage(5))},
        {"wrong acknowledgement", {.wrongAck = true}, wrongAck},
        {"garbage before", {.garbageBytes = 3}, concat(garbage(3), normal)},
        {"garbage instead", {.shortBytes = 0, .garbageBytes = 4}, garbage(4)},
        {"everything at once",
         {.shortBytes = 6, .extraBytes = 2, .wrongAck = true, .garbageBytes = 1},
         concat(concat(garbage(1), Bytes(wrongAck.begin(), wrongAck.begin() + 6)), garbage(2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setFault(ORD_ECHO, c.fault);
        ASSERT_TRUE(port.write(request(ORD_ECHO, {0, 500})));
        EXPECT_EQ(port.readUntilQuiet(0.15, 1.0), c.expected);
        // Another order is not touched.
        const Bytes flash =
            port.write(request(ORD_FLASHINFO, {1, 2})) ? port.read(36, 1.0) : Bytes{};
        // The flash-info answer also carries 0x00AA in word 0 and keeps word 1.
        EXPECT_EQ(flash, request(ORD_FLASHINFO, {0x00AA, 2}));
    }
}

TEST_F(SimLine, WrongAcknowledgementLeavesOtherAnswersAlone) {
    sim.setPacing(false);
    sim.setFault(kAllCodes, {.wrongAck = true});
    ASSERT_TRUE(port.write(request(ORD_GETRAM, {0})));
    const Bytes b = port.read(36, 1.0);
    ASSERT_EQ(b.size(), 36u);
    // Word 0 of this RAM record answer is 0, not an acknowledgement, and the fault leaves it as 00
    // 00.
    EXPECT_EQ(b[4], 0x00);
    EXPECT_EQ(b[5], 0x00);
    ASSERT_TRUE(port.write(request(ORD_RESET, {})));
    // The reset answer carries the acknowledgement, so here it comes back swapped as 0xAA00.
    EXPECT_EQ(port.read(36, 1.0), request(ORD_RESET, {0xAA00}));
}

TEST_F(SimLine, DelayFaultPostponesTheAnswer) {
    sim.setFault(ORD_ECHO, {.delay = 0.2});
    const double sent = steadySeconds();
    ASSERT_TRUE(port.write(request(ORD_ECHO, {0, 500})));
    EXPECT_EQ(port.read(36, 1.0), echoAnswer());
    // Pacing stays on, so the total is the 0.2 s delay plus one frame time each way.
    EXPECT_GE(steadySeconds() - sent, 0.2 + 2 * kFrameTime);
}

TEST_F(SimLine, SilentAfterAFewFrames) {
    sim.setPacing(false);
    // With kAllCodes the count runs across orders: the echo and the flash-info request are the two
    // frames that get answers.
    sim.setFault(kAllCodes, {.silentAfter = 2});
    struct Step {
        Bytes request;
        Bytes answer;
    };
    const Step steps[] = {
        {request(ORD_ECHO, {0, 500}), echoAnswer()},
        {request(ORD_FLASHINFO), request(ORD_FLASHINFO, {0x00AA})},
        {request(ORD_ECHO, {0, 500}), {}},
        {request(ORD_FLASHINFO), {}},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(port.write(s.request));
        EXPECT_EQ(port.readUntilQuiet(0.15, 1.0), s.answer);
    }
    // Setting the fault again starts the count afresh.
    sim.setFault(kAllCodes, {.silentAfter = 1});
    ASSERT_TRUE(port.write(request(ORD_ECHO, {0, 500})));
    EXPECT_EQ(port.readUntilQuiet(0.15, 1.0), echoAnswer());
    // Silent frames are still logged: four steps plus the last echo make five.
    EXPECT_EQ(sim.frameLog().size(), 5u);
}

TEST_F(SimLine, OwnFaultOfACodeReplacesTheAllCodesFault) {
    sim.setPacing(false);
    sim.setFault(kAllCodes, {.silent = true});
    // An empty fault of ORD_ECHO's own exempts it from the silence set for all codes.
    sim.setFault(ORD_ECHO, {});
    ASSERT_TRUE(port.write(request(ORD_GETRAM, {0})));
    EXPECT_TRUE(port.readUntilQuiet(0.15, 1.0).empty());
    ASSERT_TRUE(port.write(request(ORD_ECHO, {0, 500})));
    EXPECT_EQ(port.read(36, 1.0), echoAnswer());
    sim.clearFaults();
    ASSERT_TRUE(port.write(request(ORD_GETRAM, {0})));
    EXPECT_EQ(port.read(36, 1.0).size(), 36u);
}

TEST_F(SimLine, SilenceStillCarriesOutTheOrder) {
    sim.setPacing(false);
    sim.setFault(ORD_TEACH, {.silent = true});
    ASSERT_TRUE(port.write(request(ORD_TEACH)));
    EXPECT_TRUE(port.readUntilQuiet(0.15, 1.0).empty());
    // The teach still takes effect: word 2 of RAM record 0 now holds the first of the last live
    // values.
    EXPECT_EQ(sim.ramRecord(0)[2], sim.lastLiveValues()[0]);
}

TEST_F(SimLine, HangUpFaultClosesTheLine) {
    sim.setFault(ORD_LIVE, {.hangUp = true});
    ASSERT_TRUE(port.write(request(ORD_ECHO, {0, 500})));
    // The echo sent before ORD_LIVE is still answered; only ORD_LIVE hangs up.
    EXPECT_EQ(port.read(36, 1.0), echoAnswer());
    ASSERT_TRUE(port.write(request(ORD_LIVE)));
    EXPECT_TRUE(port.waitHangUp(1.0));
    EXPECT_TRUE(sim.hungUp());
    ASSERT_EQ(sim.frameLog().size(), 2u);
    EXPECT_EQ(sim.frameLog()[1].frame.order, ORD_LIVE);
    EXPECT_TRUE(sim.frameLog()[1].answer.empty());
}

TEST_F(SimLine, HangUpOnRequest) {
    EXPECT_FALSE(port.waitHangUp(0.05));
    sim.hangUp();
    EXPECT_TRUE(port.waitHangUp(1.0));
    EXPECT_TRUE(sim.hungUp());
    sim.stop();
}

TEST(SimPty, ProgramSideMayCloseAndReopen) {
    PtySimulator sim;
    sim.setPacing(false);
    {
        // This port closes at the end of the block, before the second port opens the same path.
        RawPort first(sim.devicePath());
        ASSERT_TRUE(first.isOpen());
        ASSERT_TRUE(first.write(request(ORD_ECHO, {0, 500})));
        EXPECT_EQ(first.read(36, 1.0), echoAnswer());
    }
    RawPort again(sim.devicePath());
    ASSERT_TRUE(again.isOpen());
    ASSERT_TRUE(again.write(request(ORD_ECHO, {0, 500})));
    EXPECT_EQ(again.read(36, 1.0), echoAnswer());
    sim.stop();
    // stop ends the simulator without counting as a hang-up.
    EXPECT_FALSE(sim.hungUp());
    EXPECT_EQ(sim.frameLog().size(), 2u) << "the log outlives the line";
}

TEST_F(SimLine, SleepsWhenIdle) {
    timespec a{}, b{};
    // This clock counts the CPU time of all threads of the test process, which hosts sim. Less
    // than 20 ms over a 500 ms idle sleep rules out busy polling.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    const double cpu = static_cast<double>(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) * 1e-9;
    EXPECT_LT(cpu, 0.02);
}

TEST_F(SimLine, FrameLogKeepsTheNewestFramesWithinItsLimit) {
    sim.setPacing(false);
    // With room for three, the five echoes leave words 3, 4 and 5 in the log, oldest first.
    sim.setFrameLogLimit(3);
    for (std::uint16_t n = 1; n <= 5; ++n) {
        ASSERT_TRUE(port.write(request(ORD_ECHO, {n})));
        ASSERT_EQ(port.read(36, 1.0).size(), 36u);
    }
    ASSERT_TRUE(sim.waitForFrames(3, 1.0));
    const auto log = sim.frameLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].frame.words[0], 3);
    EXPECT_EQ(log[2].frame.words[0], 5);
    EXPECT_EQ(log[2].written, 36u);
}
