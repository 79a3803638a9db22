/*
 * Moves parameter values between the 16-word record pp and the named global variables.
 * CopyVarsToPP fills pp from one channel's five variables and the common ones, and CopyPPtoVars
 * does the reverse with the same word layout. Channel() picks the variable set for a channel
 * number, and FindHwModeRule maps hwmode to a table entry.
 */
#include "state/para_record.h"

#include <iterator>

namespace mx12 {

std::uint16_t pp[PNUM];

int powerA, powerB;
int refA, refB;
int tolA, tolB;
int triglvlA, triglvlB;
int pretriggerA, pretriggerB;
int hysteresis, polarity, hold, average, hwmode;
int evalmode, trigmode, outmode, anamode, scantime;

namespace {

// The five per-channel variables of one channel, in record order of words
// 1 to 4 and 14.
struct ChannelVars {
    int* power;
    int* ref;
    int* tol;
    int* triglvl;
    int* pretrigger;
};

ChannelVars Channel(int channel) {
    // Only the low 16 bits are compared, so 0x10000 also selects A; every other value selects B.
    if (static_cast<std::uint16_t>(channel) == 0) {
        return {&powerA, &refA, &tolA, &triglvlA, &pretriggerA};
    }
    return {&powerB, &refB, &tolB, &triglvlB, &pretriggerB};
}

// Common variables by record word, words 5 to 13; word 15 is scantime.
int* const kCommonWords[] = {&hysteresis, &polarity, &hold,    &average, &hwmode,
                             &evalmode,   &trigmode, &outmode, &anamode};

std::uint16_t Low16(int value) {
    return static_cast<std::uint16_t>(value);
}

constexpr HwModeRule kHwModeRules[] = {
    {false, false}, // 0
    {true, true},   // 1
    {false, true},  // 2
    {true, false},  // 3
};

} // namespace

const HwModeRule* FindHwModeRule(int mode) {
    // Modes outside 0 to 3 give nullptr, which callers must check.
    if (mode < 0 || mode >= static_cast<int>(std::size(kHwModeRules))) {
        return nullptr;
    }
    return &kHwModeRules[mode];
}

// The pretrigger variables and scantime are not set here and keep whatever value they hold.
void SetParameterDefaults() {
    powerA = powerB = 500;
    refA = refB = 2048;
    tolA = tolB = 512;
    triglvlA = triglvlB = 0xC000;
    hysteresis = 20;
    polarity = 1;
    hold = 100;
    average = 8;
    hwmode = 1;
    evalmode = trigmode = outmode = anamode = 0;
}

void CopyVarsToPP(int channel) {
    const ChannelVars ch = Channel(channel);
    // Word 0 carries the channel number, truncated like every other word.
    pp[0] = Low16(channel);
    pp[1] = Low16(*ch.power);
    pp[2] = Low16(*ch.ref);
    pp[3] = Low16(*ch.tol);
    pp[4] = Low16(*ch.triglvl);
    for (int i = 0; i < 9; ++i) {
        pp[5 + i] = Low16(*kCommonWords[i]);
    }
    pp[14] = Low16(*ch.pretrigger);
    pp[15] = Low16(scantime);
}

// Words come back unsigned, so a variable that held -1 before CopyVarsToPP returns as 65535.
void CopyPPtoVars(int channel) {
    const ChannelVars ch = Channel(channel);
    *ch.power = pp[1];
    *ch.ref = pp[2];
    *ch.tol = pp[3];
    *ch.triglvl = pp[4];
    for (int i = 0; i < 9; ++i) {
        *kCommonWords[i] = pp[5 + i];
    }
    *ch.pretrigger = pp[14];
    scantime = pp[15];
}

} // namespace mx12
