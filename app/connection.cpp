#include "app/connection.h"

#include "KVORMX12TRGVV11x.h"
#include "link/connection.h"
#include "params/para_commands.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "window/locks.h"

namespace mx12 {

namespace {

// Controls that start an exchange, dimmed while the sequence waits for its
// answers, and the stop buttons, which would undim some of them.
constexpr PanelControl kSequenceLocked[] = {
    {&panelHandle, PANEL_BTNRun},        {&panelHandle, PANEL_BTNData},
    {&panelHandle, PANEL_ButtonTeach},   {&panelHandle, PANEL_ButtonReset},
    {&panelHandle, PANEL_ButtonRefresh}, {&panelHandle, PANEL_BTNGet},
    {&panelHandle, PANEL_BTNSend},       {&panelPopUp, POPUP_BTNStartRecord},
    {&panelHandle, PANEL_BTNStop},       {&panelPopUp, POPUP_BTNStopRecord},
};

} // namespace

void InitRS232(int port) {
    ControlLock lock(kSequenceLocked);
    if (ConnectPort(port).lineOk) {
        // The parameters just read are RAM's: the radio buttons say so.
        ShowTarget();
    }
}

} // namespace mx12
