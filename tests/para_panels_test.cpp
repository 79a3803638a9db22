// Parameter panels: the transfers between panels and variables, the split
// trigger word and the dimming of channel A's tolerance.
#include "support/program_fixture.h"

#include "KVORMX12TRGVV11x.h"
#include "params/para_panels.h"
#include "state/para_record.h"
#include "window/window_state.h"

using namespace mx12;

class ParaPanels : public ProgramTest {
  protected:
    void SetUp() override { StartProgram(); }
    // Reads whether channel A's tolerance control is dimmed, as 0 or 1, so the tests can compare
    // it against plain integers.
    int TolADimmed() { return CtrlAttribute(panelPARA_A, PARA_A_TOL, CtrlAttr::Dimmed); }
};

TEST_F(ParaPanels, TriggerWordSplitsIntoOptionBitsAndLevelAndJoinsBack) {
    // 0x8123 must split as its top bit 0x8000 (32768) into the trigger bits and the rest, 0x123
    // (291), into the level.
    triglvlA = 0x8123;
    // This is 0x7FFF, which must split into 0x4000 (16384) as the bits and 16383 as the level.
    triglvlB = 0x4000 | 16383;
    SetPanelValues();
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_TRIGBITS), 32768);
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_TRIGLEVEL), 291);
    EXPECT_EQ(CtrlValue(panelPARA_B, PARA_B_TRIGBITS), 16384);
    EXPECT_EQ(CtrlValue(panelPARA_B, PARA_B_TRIGLEVEL), 16383);
    // The words are cleared so that the values checked below can only come from GetPanelValues
    // joining bits and level back together: 32768 + 291 = 0x8123 and 16384 + 16383 = 0x7FFF.
    triglvlA = triglvlB = 0;
    GetPanelValues();
    EXPECT_EQ(triglvlA, 0x8123);
    EXPECT_EQ(triglvlB, 0x7FFF);
}

TEST_F(ParaPanels, EveryVariableRoundTripsThroughItsControl) {
    int* vars[] = {&powerA,      &powerB,      &refA,       &refB,     &tolA,    &tolB,
                   &pretriggerA, &pretriggerB, &hysteresis, &polarity, &hold,    &average,
                   &hwmode,      &evalmode,    &trigmode,   &outmode,  &anamode, &scantime};
    // Each variable gets its own value, 1000 plus its place in vars, so a control wired to the
    // wrong variable shows up as a wrong number. For example, refB is fourth and gets 1003, and
    // scantime is last and gets 1017.
    int value = 1000;
    for (int* v : vars) {
        *v = value++;
    }
    // hwmode takes 2 instead of its sequence value, and the loop below expects 2 back for it.
    hwmode = 2;
    SetPanelValues();
    EXPECT_EQ(CtrlValue(panelPARA_B, PARA_B_REF), 1003);
    EXPECT_EQ(CtrlValue(panelPARA_C, PARA_C_SCANTIME), 1017);
    for (int* v : vars) {
        *v = 0;
    }
    GetPanelValues();
    value = 1000;
    for (int* v : vars) {
        if (v == &hwmode) {
            EXPECT_EQ(*v, 2);
        } else {
            // The message gives the variable's place in vars.
            EXPECT_EQ(*v, value) << "variable " << value - 1000;
        }
        ++value;
    }
}

TEST_F(ParaPanels, HardwareModeDimsChannelATolerance) {
    struct Case {
        int hwmode;
        int dimmedBefore;
        int dimmedAfter;
    };
    // Modes 0 and 2 undim channel A's tolerance and modes 1 and 3 dim it. Any other mode (7,
    // 65535) leaves the attribute as it was before.
    const Case cases[] = {
        {0, 1, 0}, {1, 0, 1}, {2, 1, 0}, {3, 0, 1}, {7, 0, 0}, {7, 1, 1}, {65535, 1, 1},
    };
    for (const Case& c : cases) {
        // Both transfer directions must apply the same dimming rule.
        for (bool viaGet : {false, true}) {
            SetCtrlAttribute(panelPARA_A, PARA_A_TOL, CtrlAttr::Dimmed, c.dimmedBefore);
            hwmode = c.hwmode;
            if (viaGet) {
                // GetPanelValues takes hwmode from the panel's control, so the control must hold
                // the case's mode.
                SetCtrlVal(panelPARA_C, PARA_C_HWMODE, c.hwmode);
                GetPanelValues();
            } else {
                SetPanelValues();
            }
            EXPECT_EQ(TolADimmed(), c.dimmedAfter) << "hwmode " << c.hwmode << " get " << viaGet;
            // Channel B's tolerance stays undimmed in every case.
            EXPECT_EQ(CtrlAttribute(panelPARA_B, PARA_B_TOL, CtrlAttr::Dimmed), 0);
        }
    }
}

TEST_F(ParaPanels, ChangingHardwareModeOnThePanelWaitsForTheNextTransfer) {
    hwmode = 2;
    SetPanelValues();
    ASSERT_EQ(TolADimmed(), 0);
    // Changing the control by itself must not dim anything. Only the next GetPanelValues applies
    // the new mode.
    SetCtrlVal(panelPARA_C, PARA_C_HWMODE, 1);
    EXPECT_EQ(TolADimmed(), 0);
    GetPanelValues();
    EXPECT_EQ(TolADimmed(), 1);
}

TEST_F(ParaPanels, TypedValueStaysOnThePanelUntilItIsRead) {
    const int before = powerA;
    // The panel holds a value that differs from powerA until GetPanelValues copies it in.
    SetCtrlVal(panelPARA_A, PARA_A_POWER, before + 17);
    EXPECT_EQ(powerA, before);
    GetPanelValues();
    EXPECT_EQ(powerA, before + 17);
}
