// The block reads against the simulated controller: the request bytes, where
// the samples land, the progress and failure texts, and every way a read can
// fail without leaving part of a package behind.
#include "support/sim_program_fixture.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/blocks.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "platform/utility_testing.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

// A marker put into every word of both arrays before each read; numbered samples stay below 10300
// and a cleared word is 0, so any word that no longer holds it was written by the read.
constexpr std::uint16_t kUntouched = 0xBEEF;

// Package of source s: every sample tells its source and index.
mx12sim::Package Numbered(int s) {
    // Sample i of source s is 1000 * (s + 1) + i, so sample 112 of source 5 is 6112, and a stored
    // word shows which source and index it came from.
    mx12sim::Package p{};
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<std::uint16_t>(1000 * (s + 1) + i);
    }
    return p;
}

// Fills the whole of each array, not only the package part, so a write past the package samples
// also shows up in Written().
void FillBoth(std::uint16_t value) {
    std::fill(std::begin(yArrayA), std::end(yArrayA), value);
    std::fill(std::begin(yArrayB), std::end(yArrayB), value);
}

// Indices of the words of `a` that no longer hold kUntouched.
std::vector<int> Written(const std::uint16_t* a) {
    // Scans all GRAPH_ARRAY_LEN words, not just one block, so a read that writes outside its block
    // fails the comparison.
    std::vector<int> written;
    for (int i = 0; i < GRAPH_ARRAY_LEN; ++i) {
        if (a[i] != kUntouched) {
            written.push_back(i);
        }
    }
    return written;
}

// The expected indices as a run, e.g. Range(112, 16) gives 112 to 127.
std::vector<int> Range(int first, int count) {
    std::vector<int> r(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        r[static_cast<std::size_t>(i)] = first + i;
    }
    return r;
}

// The window's status control; the tests compare it with szStatus so both are seen to carry the
// same text.
std::string StatusLine() {
    return CtrlText(panelHandle, PANEL_STATUS);
}

} // namespace

class DataBlocks : public SimProgramTest {
  protected:
    // Starts the program connected to the simulator, gives each of the eight sources its own
    // numbered package, and clears the frame log and arrays so each test sees only its own frames
    // and writes.
    void SetUp() override {
        StartWithController();
        for (int s = 0; s < 8; ++s) {
            sim.setPackage(s, Numbered(s));
        }
        sim.clearFrameLog();
        FillBoth(kUntouched);
    }
    // Puts the real clock back, so a test that replaced the timer cannot leave it to the tests
    // after it.
    void TearDown() override {
        SetTimerSource(nullptr);
        SimProgramTest::TearDown();
    }
};

TEST_F(DataBlocks, RequestCarriesTheFirstSampleIndexAndTheSource) {
    struct Case {
        int block, source;
        std::uint16_t word0, word1;
        const char* status;
    };
    // The first sample index is (block - 1) * 16, so block 8 asks for index 112 with the source as
    // the second word.
    const Case cases[] = {
        {1, 0, 0, 0, "Waiting for data package 1 ... received!"},
        {8, 5, 112, 5, "Waiting for data package 8 ... received!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        sim.clearFrameLog();
        EXPECT_EQ(ReadData256(c.block, c.source, ORD_DATABLOCK), 0);
        // The request frame: byte 1 holds 0x55, byte 3 the order, bytes 4 and 5 the first index
        // high byte first, and byte 7 the source; every other byte is zero.
        std::vector<int> expected(FRAME_LEN, 0);
        expected[1] = 0x55;
        expected[3] = ORD_DATABLOCK;
        expected[4] = c.word0 >> 8;
        expected[5] = c.word0 & 0xFF;
        expected[7] = c.word1;
        EXPECT_EQ(std::vector<int>(szWriteBuf, szWriteBuf + FRAME_LEN), expected);
        // The simulator logs frames on its own, so the test waits for the request before reading
        // the log.
        ASSERT_TRUE(sim.waitForFrames(1, 1.0));
        const auto log = sim.frameLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].frame.order, ORD_DATABLOCK);
        mx12sim::Words words{};
        words[0] = c.word0;
        words[1] = c.word1;
        EXPECT_EQ(log[0].frame.words, words);
        EXPECT_EQ(StatusLine(), c.status);
        EXPECT_STREQ(szStatus, c.status);
    }
    // Block 8 of source 5 went to words 112 to 127 of channel B's array.
    EXPECT_EQ(Written(yArrayB), Range(112, 16));
    EXPECT_EQ(yArrayB[112], Numbered(5)[112]);
    EXPECT_EQ(yArrayB[127], Numbered(5)[127]);
    EXPECT_EQ(Written(yArrayA), Range(0, 16));
    EXPECT_EQ(yArrayA[15], Numbered(0)[15]);
}

TEST_F(DataBlocks, SamplesLandInTheArrayOfTheSource) {
    sim.setPacing(false);
    enum Dest { A, B, None };
    // Sources 0, 2, 3, 4 and 6 land in channel A's array, 1, 5 and 7 in B's; sources 8 and 9 land
    // nowhere, yet the read still reports the block received.
    const Dest dest[] = {A, B, A, A, A, B, A, B, None, None};
    for (int s = 0; s <= 9; ++s) {
        SCOPED_TRACE(s);
        FillBoth(kUntouched);
        EXPECT_EQ(ReadData256(3, s, ORD_DATABLOCK), 0);
        EXPECT_EQ(StatusLine(), "Waiting for data package 3 ... received!");
        const std::uint16_t* into = dest[s] == A ? yArrayA : yArrayB;
        const std::uint16_t* other = dest[s] == A ? yArrayB : yArrayA;
        if (dest[s] == None) {
            EXPECT_EQ(Written(yArrayA), std::vector<int>{});
            EXPECT_EQ(Written(yArrayB), std::vector<int>{});
            continue;
        }
        EXPECT_EQ(Written(into), Range(32, 16));
        EXPECT_EQ(Written(other), std::vector<int>{});
        const mx12sim::Package p = Numbered(s);
        EXPECT_TRUE(std::equal(into + 32, into + 48, p.begin() + 32));
    }
}

// Block 10 lands at words 144 to 159, and block MAXBLOCK at 240 to 255, the last 16 words of the
// array.
TEST_F(DataBlocks, BlockNumbersOutsideTheArraysAreRefused) {
    sim.setPacing(false);
    // The progress text writes the number in decimal.
    EXPECT_EQ(ReadData256(10, 0, ORD_DATABLOCK), 0);
    EXPECT_EQ(StatusLine(), "Waiting for data package 10 ... received!");
    EXPECT_EQ(Written(yArrayA), Range(144, 16));
    FillBoth(kUntouched);
    EXPECT_EQ(ReadData256(MAXBLOCK, 1, ORD_DATABLOCK), 0);
    EXPECT_EQ(Written(yArrayB), Range(240, 16));

    FillBoth(kUntouched);
    sim.clearFrameLog();
    SetCtrlVal(panelHandle, PANEL_STATUS, "before");
    // A refused block sends no request, writes no word and leaves the status line as it was.
    for (int block : {0, -1, MAXBLOCK + 1, 4097}) {
        SCOPED_TRACE(block);
        EXPECT_EQ(ReadData256(block, 0, ORD_DATABLOCK), BLOCK_REFUSED);
    }
    // Gives any request that was sent time to reach the simulator's log before the log is checked
    // to be empty.
    Delay(0.05);
    EXPECT_TRUE(sim.frameLog().empty());
    EXPECT_EQ(Written(yArrayA), std::vector<int>{});
    EXPECT_EQ(Written(yArrayB), std::vector<int>{});
    EXPECT_EQ(StatusLine(), "before");
}

TEST_F(DataBlocks, FailedReadStoresNothingAndClearsBothPackages) {
    struct Case {
        const char* name;
        bool pacing;
        mx12sim::Fault fault;
        const char* text;
        double minSeconds, maxSeconds;
    };
    // 36 bytes that do not start with the sync word.
    const mx12sim::Fault outOfStep{.shortBytes = 0, .garbageBytes = FRAME_LEN};
    // A silent controller fails only after the 1.5 s time-out; the other faults fail within half a
    // second. The extra-bytes case runs unpaced, so the surplus bytes are already waiting when the
    // frame is read.
    const Case cases[] = {
        {"silent", true, {.silent = true}, "Timeout while reading data package!", 1.5, 1.7},
        {"out of step", true, outOfStep, "Answer out of step while reading data package!", 0, 0.5},
        {"stray byte in front",
         true,
         {.garbageBytes = 1},
         "Answer out of step while reading data package!",
         0,
         0.5},
        {"extra bytes",
         false,
         {.extraBytes = 4},
         "Extra bytes while reading data package!",
         0,
         0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setPacing(c.pacing);
        sim.setFault(ORD_DATABLOCK, c.fault);
        FillBoth(kUntouched);
        const double start = Timer();
        EXPECT_EQ(ReadData256(2, 0, ORD_DATABLOCK), -1);
        const double took = Timer() - start;
        EXPECT_GE(took, c.minSeconds);
        EXPECT_LT(took, c.maxSeconds);
        EXPECT_EQ(StatusLine(), c.text);
        EXPECT_STREQ(szStatus, c.text);
        // A failed read zeroes the first PACKAGE_SAMPLES words of both arrays, not just the block
        // asked for, and leaves the words beyond them untouched.
        EXPECT_EQ(Written(yArrayA), Range(0, PACKAGE_SAMPLES));
        EXPECT_EQ(Written(yArrayB), Range(0, PACKAGE_SAMPLES));
        EXPECT_TRUE(std::all_of(yArrayA, yArrayA + PACKAGE_SAMPLES, [](int v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(yArrayB, yArrayB + PACKAGE_SAMPLES, [](int v) { return v == 0; }));
        // Lets the late or surplus bytes arrive and then drops them, so the next case starts with
        // an empty input queue.
        Delay(0.05);
        FlushInQ(com);
    }
}

// The clock jumps past the time-out in the very pass in which the answer's
// last byte is seen: the answer is late and must not be stored.
double ClockLateOnceAnswered() {
    // Returns the steady clock until a whole frame is waiting in the input queue, then a time 10 s
    // later, so the time-out is seen in the same pass that sees the answer complete.
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return GetInQLen(com) >= FRAME_LEN ? now + 10 : now;
}

TEST_F(DataBlocks, AnswerCompletingAsTimeRunsOutIsNotStored) {
    SetTimerSource(ClockLateOnceAnswered);
    EXPECT_EQ(ReadData256(1, 0, ORD_DATABLOCK), -1);
    SetTimerSource(nullptr);
    EXPECT_EQ(StatusLine(), "Timeout while reading data package!");
    EXPECT_TRUE(std::all_of(yArrayA, yArrayA + PACKAGE_SAMPLES, [](int v) { return v == 0; }));
    // The cleared range stops at the end of the package: the first word past it keeps the marker.
    EXPECT_EQ(yArrayA[PACKAGE_SAMPLES], kUntouched);
}

TEST_F(DataBlocks, PortThatVanishedCountsAsNothingWaiting) {
    // With the device gone, the read waits out the full time-out and then fails the way a silent
    // controller does.
    sim.hangUp();
    const double start = Timer();
    EXPECT_EQ(ReadData256(1, 0, ORD_DATABLOCK), -1);
    EXPECT_GE(Timer() - start, 1.5);
    EXPECT_EQ(StatusLine(), "Timeout while reading data package!");
    EXPECT_EQ(Written(yArrayA), Range(0, PACKAGE_SAMPLES));
}

TEST_F(DataBlocks, RawBlockLandsByItsOffset) {
    sim.setPacing(false);
    const mx12sim::Package p = Numbered(2);
    struct Case {
        int offset;
        std::uint16_t* into;
        int first;  // first word written
        int sample; // package sample that lands there
    };
    // Offsets 0 and 64 land at the same words of channel A; 128 and 192 land in channel B at
    // offset - 128; offset 100 stores nothing, yet still returns 64 and reports the block
    // received.
    const Case cases[] = {
        {0, yArrayA, 0, 0},     {64, yArrayA, 64, 64}, {128, yArrayB, 0, 0},
        {192, yArrayB, 64, 64}, {100, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        FillBoth(kUntouched);
        sim.clearFrameLog();
        EXPECT_EQ(ReadData64(c.offset, 2, mx12sim::ORD_DATA64), 64);
        EXPECT_EQ(StatusLine(), "Data[64] block received!");
        ASSERT_TRUE(sim.waitForFrames(1, 1.0));
        const mx12sim::Frame request = sim.frameLog().at(0).frame;
        EXPECT_EQ(request.order, mx12sim::ORD_DATA64);
        EXPECT_EQ(request.words[0], c.offset);
        EXPECT_EQ(request.words[1], 2);
        if (c.into == nullptr) {
            EXPECT_EQ(Written(yArrayA), std::vector<int>{});
            EXPECT_EQ(Written(yArrayB), std::vector<int>{});
            continue;
        }
        EXPECT_EQ(Written(c.into), Range(c.first, 64));
        EXPECT_TRUE(std::equal(c.into + c.first, c.into + c.first + 64, p.begin() + c.sample));
        EXPECT_EQ(Written(c.into == yArrayA ? yArrayB : yArrayA), std::vector<int>{});
    }
}

// Unlike the block read, a failed raw read returns 0. With extra bytes it stores nothing and keeps
// the old status text; on a time-out it sets the time-out text and zeroes the package part of both
// arrays.
TEST_F(DataBlocks, RawBlockThatFailsStoresNothing) {
    sim.setPacing(false);
    sim.setFault(mx12sim::ORD_DATA64, {.extraBytes = 2});
    CopyBounded(szStatus, "before");
    EXPECT_EQ(ReadData64(0, 2, mx12sim::ORD_DATA64), 0);
    EXPECT_EQ(Written(yArrayA), std::vector<int>{});
    EXPECT_STREQ(szStatus, "before");

    sim.setFault(mx12sim::ORD_DATA64, {.silent = true});
    const double start = Timer();
    EXPECT_EQ(ReadData64(0, 2, mx12sim::ORD_DATA64), 0);
    EXPECT_GE(Timer() - start, 1.5);
    EXPECT_EQ(StatusLine(), "Timeout-RS-232 while reading 64 data-words!");
    EXPECT_EQ(Written(yArrayA), Range(0, PACKAGE_SAMPLES));
    EXPECT_EQ(Written(yArrayB), Range(0, PACKAGE_SAMPLES));
}
