// Parameter record and channel variables: the copies in both directions.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "state/para_record.h"

using namespace mx12;

namespace {

// The record as a vector of its PNUM words, so a whole record can be compared in one check.
std::vector<int> Record() {
    return {pp, pp + PNUM};
}

// Sets all ten variables that both channels' records share.
void SetCommon(int v) {
    for (int* p : {&hysteresis, &polarity, &hold, &average, &hwmode, &evalmode, &trigmode, &outmode,
                   &anamode, &scantime}) {
        *p = v;
    }
}

} // namespace

TEST(ParaRecord, DefaultsBuildTheRecordOfEitherChannel) {
    SetParameterDefaults();
    // These are zeroed after the defaults so that words 14 and 15 of the expected record are 0.
    // Word 0 holds the channel, words 1 to 4 hold power, ref, tol and triglvl, words 5 to 13 hold
    // the common variables, word 14 holds pretrigger and word 15 holds scantime.
    pretriggerA = pretriggerB = scantime = 0;
    const std::vector<int> a = {0, 500, 2048, 512, 49152, 20, 1, 100, 8, 1, 0, 0, 0, 0, 0, 0};
    CopyVarsToPP(0);
    EXPECT_EQ(Record(), a);
    std::vector<int> b = a;
    // The defaults give both channels the same values, so only the channel word differs.
    b[0] = 1;
    CopyVarsToPP(1);
    EXPECT_EQ(Record(), b);
}

TEST(ParaRecord, ChannelSelectorIsTakenAsSixteenBits) {
    struct Case {
        int channel;
        int word0;
        int power; // power of the channel the selector picks
    };
    const Case cases[] = {
        {0, 0, 111}, {1, 1, 222}, {2, 2, 222}, {65536, 0, 111}, {65537, 1, 222}, {-1, 65535, 222},
    };
    powerA = 111;
    powerB = 222;
    for (const Case& c : cases) {
        CopyVarsToPP(c.channel);
        EXPECT_EQ(pp[0], c.word0) << "channel " << c.channel;
        EXPECT_EQ(pp[1], c.power) << "channel " << c.channel;
    }
}

TEST(ParaRecord, ValuesGoInAsTheirLowSixteenBits) {
    struct Case {
        int value;
        int word;
    };
    // For example, 70000 - 65536 = 4464.
    const Case cases[] = {{65535, 65535}, {65536, 0}, {65537, 1}, {-1, 65535}, {70000, 4464}};
    for (const Case& c : cases) {
        refA = c.value;
        CopyVarsToPP(0);
        EXPECT_EQ(pp[2], c.word) << "value " << c.value;
    }
    // Reading the word back does not sign-extend, so -1 returns as 65535.
    refA = -1;
    CopyVarsToPP(0);
    refA = 0;
    CopyPPtoVars(0);
    EXPECT_EQ(refA, 65535);
}

TEST(ParaRecord, RecordWordsLandInTheirVariables) {
    for (int i = 0; i < PNUM; ++i) {
        // Word i holds 1000 + i, so each variable's value shows which word it came from.
        pp[i] = static_cast<std::uint16_t>(1000 + i);
    }
    pp[0] = 1; // word 0 is ignored: the caller's channel decides
    CopyPPtoVars(0);
    const std::array<int, 5> chanA = {powerA, refA, tolA, triglvlA, pretriggerA};
    EXPECT_EQ(chanA, (std::array<int, 5>{1001, 1002, 1003, 1004, 1014}));
    const std::array<int, 10> common = {hysteresis, polarity, hold,    average, hwmode,
                                        evalmode,   trigmode, outmode, anamode, scantime};
    EXPECT_EQ(common,
              (std::array<int, 10>{1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1015}));
}

TEST(ParaRecord, SecondChannelCopyOverwritesCommonWordsOnly) {
    powerA = refA = tolA = triglvlA = pretriggerA = 0;
    for (int i = 0; i < PNUM; ++i) {
        pp[i] = 7;
    }
    // Only channel A's power gets a value of its own, so it can be told apart from the 7s.
    pp[1] = 41;
    CopyPPtoVars(0);
    for (int i = 0; i < PNUM; ++i) {
        pp[i] = 9;
    }
    // Copying into channel 1 overwrites the common variables and channel B's own variables but
    // leaves channel A's untouched.
    CopyPPtoVars(1);
    for (int v : {hysteresis, polarity, hold, average, hwmode, evalmode, trigmode, outmode, anamode,
                  scantime}) {
        EXPECT_EQ(v, 9);
    }
    EXPECT_EQ(powerA, 41);
    EXPECT_EQ(refA, 7);
    EXPECT_EQ(pretriggerA, 7);
    EXPECT_EQ(powerB, 9);
}

TEST(ParaRecord, BothChannelRecordsShareTheCommonWords) {
    SetParameterDefaults();
    SetCommon(33);
    CopyVarsToPP(0);
    const std::vector<int> a = Record();
    CopyVarsToPP(1);
    const std::vector<int> b = Record();
    // Word 14 is skipped because it holds each channel's own pretrigger. The remaining words must
    // carry the same common value in both records.
    for (int w : {5, 6, 7, 8, 9, 10, 11, 12, 13, 15}) {
        EXPECT_EQ(a[w], 33);
        EXPECT_EQ(b[w], 33);
    }
}
