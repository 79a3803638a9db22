#include "params/para_panels.h"

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/para_record.h"

namespace mx12 {

namespace {

constexpr int TRIG_LEVEL_MASK = 0x3FFF;
constexpr int TRIG_BITS_MASK = 0xC000;

// One per-channel control and its A and B variables. PARA_A and PARA_B carry
// the same controls, so the PARA_A id serves for both panels.
struct ChannelField {
    int control;
    int* a;
    int* b;
};
constexpr ChannelField kChannelFields[] = {
    {PARA_A_POWER, &powerA, &powerB},
    {PARA_A_REF, &refA, &refB},
    {PARA_A_TOL, &tolA, &tolB},
    {PARA_A_PRETRIGGER, &pretriggerA, &pretriggerB},
};
static_assert(PARA_A_POWER == PARA_B_POWER && PARA_A_REF == PARA_B_REF &&
                  PARA_A_TOL == PARA_B_TOL && PARA_A_PRETRIGGER == PARA_B_PRETRIGGER &&
                  PARA_A_TRIGBITS == PARA_B_TRIGBITS && PARA_A_TRIGLEVEL == PARA_B_TRIGLEVEL,
              "PARA_A and PARA_B must list their controls in the same order");

struct CommonField {
    int control;
    int* var;
};
// Read and written around the dimming rule: these three before it...
constexpr CommonField kCommonBefore[] = {
    {PARA_C_SCANTIME, &scantime}, {PARA_C_HYSTERESIS, &hysteresis}, {PARA_C_HWMODE, &hwmode}};
// ...and these after it.
constexpr CommonField kCommonAfter[] = {{PARA_C_AVERAGE, &average},   {PARA_C_POLARITY, &polarity},
                                        {PARA_C_HOLD, &hold},         {PARA_C_EVALMODE, &evalmode},
                                        {PARA_C_TRIGMODE, &trigmode}, {PARA_C_OUTMODE, &outmode},
                                        {PARA_C_ANAMODE, &anamode}};

// The channel A tolerance is greyed in the hardware modes in which the
// controller takes it from elsewhere; unknown modes leave it as it is.
void ApplyTolDimming() {
    if (const HwModeRule* rule = FindHwModeRule(hwmode)) {
        SetCtrlAttribute(panelPARA_A, PARA_A_TOL, CtrlAttr::Dimmed, rule->tolFromController);
    }
}

void GetTriggerWord(int panel, int& triglvl) {
    int bits = 0;
    GetCtrlVal(panel, PARA_A_TRIGBITS, bits);
    GetCtrlVal(panel, PARA_A_TRIGLEVEL, triglvl);
    triglvl |= static_cast<std::uint16_t>(bits);
}

void SetTriggerWord(int panel, int triglvl) {
    SetCtrlVal(panel, PARA_A_TRIGBITS, triglvl & TRIG_BITS_MASK);
    SetCtrlVal(panel, PARA_A_TRIGLEVEL, triglvl & TRIG_LEVEL_MASK);
}

// Whether each channel's last read from the controller succeeded.
bool channelRead[2];

void ShowNotRead(int panel, int lamp, bool read) {
    SetCtrlAttribute(panel, lamp, CtrlAttr::Visible, read ? 0 : 1);
}

} // namespace

void MarkChannelRead(int channel, bool read) {
    channelRead[channel == 0 ? 0 : 1] = read;
    ShowNotRead(panelPARA_A, PARA_A_NOTREAD, channelRead[0]);
    ShowNotRead(panelPARA_B, PARA_B_NOTREAD, channelRead[1]);
    // The common words come with either channel's record.
    ShowNotRead(panelPARA_C, PARA_C_NOTREAD, channelRead[0] || channelRead[1]);
}

void GetPanelValues() {
    for (const ChannelField& f : kChannelFields) {
        GetCtrlVal(panelPARA_A, f.control, *f.a);
        GetCtrlVal(panelPARA_B, f.control, *f.b);
    }
    GetTriggerWord(panelPARA_A, triglvlA);
    GetTriggerWord(panelPARA_B, triglvlB);
    for (const CommonField& f : kCommonBefore) {
        GetCtrlVal(panelPARA_C, f.control, *f.var);
    }
    ApplyTolDimming();
    for (const CommonField& f : kCommonAfter) {
        GetCtrlVal(panelPARA_C, f.control, *f.var);
    }
}

void SetPanelValues() {
    for (const ChannelField& f : kChannelFields) {
        SetCtrlVal(panelPARA_A, f.control, *f.a);
        SetCtrlVal(panelPARA_B, f.control, *f.b);
    }
    SetTriggerWord(panelPARA_A, triglvlA);
    SetTriggerWord(panelPARA_B, triglvlB);
    for (const CommonField& f : kCommonBefore) {
        SetCtrlVal(panelPARA_C, f.control, *f.var);
    }
    ApplyTolDimming();
    for (const CommonField& f : kCommonAfter) {
        SetCtrlVal(panelPARA_C, f.control, *f.var);
    }
}

} // namespace mx12
