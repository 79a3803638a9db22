// Toggles changed without the mouse, by the keyboard's Space or by the
// accessibility interface's toggle action (which clicks nothing), keep the
// screen consistent with the program's state, as a mouse click does.
#include "support/program_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <QWidget>

#include <functional>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit_qt.h"
#include "state/para_record.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

// Focus is set first so the Space key reaches this control and goes through the keyboard path
// rather than a click.
void PressSpace(int panel, int control) {
    QWidget* w = ControlWidget(panel, control);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Space);
}

// The ASSERTs end only this helper, not the test, when they fail. Checking that the toggle action
// is listed first makes a control without one fail here instead of doing nothing unnoticed.
void ToggleAction(int panel, int control) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(ControlWidget(panel, control));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    ASSERT_TRUE(
        a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// The click lands 8 pixels in from the control's top-left corner, inside any control at least 9
// pixels on each side.
void MouseClick(int panel, int control) {
    QTest::mouseClick(ControlWidget(panel, control), Qt::LeftButton, {}, QPoint(8, 8));
}

struct Way {
    const char* name;
    std::function<void(int, int)> act;
};
// Every test runs its whole sequence once per way, in this order, on one started program. Each way
// therefore begins in the state the previous way left.
const Way kWays[] = {
    {"Space", PressSpace},
    {"toggle action", ToggleAction},
    {"mouse", MouseClick},
};

int Visible(int panel) {
    return PanelAttribute(panel, PanelAttr::Visible);
}

} // namespace

class Toggles : public ProgramTest {
  protected:
    void SetUp() override { StartProgram(); }
};

TEST_F(Toggles, ExactlyOneSelectionButtonIsLitAndItIsTheShownPanels) {
    const int buttons[] = {PANEL_Select_CHA, PANEL_Select_CHB, PANEL_Select_COM};
    const int* panels[] = {&panelPARA_A, &panelPARA_B, &panelPARA_C};
    // Each way, each button, and each button once more while it is lit.
    for (const Way& way : kWays) {
        // Button 1, then 2, then 2 again while lit, which must not switch it off, then 0 twice.
        // Ending on 0 leaves the same lit button for the next way.
        for (int chosen : {1, 2, 2, 0, 0}) {
            SCOPED_TRACE(std::string(way.name) + " on button " + std::to_string(chosen));
            way.act(panelHandle, buttons[chosen]);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(CtrlValue(panelHandle, buttons[i]), i == chosen ? 1 : 0) << i;
                EXPECT_EQ(Visible(*panels[i]), i == chosen ? 1 : 0) << i;
            }
        }
    }
}

TEST_F(Toggles, TheRecorderToggleIsOnExactlyWhileTheRecorderIsShown) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        // Each action flips the toggle, so it shows on (1) and then off (0), and the recorder
        // panel shows and hides with it. Each way ends with the recorder hidden again.
        for (int expected : {1, 0}) {
            way.act(panelHandle, PANEL_TOGBTNparaII);
            EXPECT_EQ(CtrlValue(panelHandle, PANEL_TOGBTNparaII), expected);
            EXPECT_EQ(Visible(panelPopUp), expected);
        }
    }
}

TEST_F(Toggles, TargetButtonsFollowTheTargetTable) {
    struct Step {
        int button;
        int target; // afterwards; its button alone is on
    };
    // For example, the third step presses File while File is already chosen. That switches it off,
    // so the target becomes RAM and only the RAM button stays on.
    const Step steps[] = {
        {PANEL_RBTEeprom, EEPROM}, {PANEL_RBTFile, DATFILE},
        {PANEL_RBTFile, RAM}, // switching the chosen one off falls back to RAM
        {PANEL_RBTRam, RAM},  // RAM switched off stays on
        {PANEL_RBTEeprom, EEPROM}, {PANEL_RBTRam, RAM},
    };
    const std::pair<int, int> buttons[] = {
        {PANEL_RBTRam, RAM}, {PANEL_RBTEeprom, EEPROM}, {PANEL_RBTFile, DATFILE}};
    for (const Way& way : kWays) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(way.name) + " to " + std::to_string(step.target));
            way.act(panelHandle, step.button);
            EXPECT_EQ(target, step.target);
            // Each button must be on only when its own target is the one expected after the step.
            for (const auto& [button, t] : buttons) {
                EXPECT_EQ(CtrlValue(panelHandle, button), t == step.target ? 1 : 0) << t;
            }
        }
    }
}
