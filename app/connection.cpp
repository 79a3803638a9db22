#include "app/connection.h"

#include <cstdio>

#include "KVORMX12TRGVV11x.h"
#include "link/com232.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "params/para_commands.h"
#include "params/para_orders.h"
#include "params/para_panels.h"
#include "state/globals.h"
#include "state/locks.h"
#include "state/para_record.h"
#include "state/status.h"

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

// The failure to open a port, with the port, its device and the system's
// reason: "Cannot open port COM1 (/dev/ttyS0): Permission denied - ...".
// Longer than szStatus may be, so it goes to the status line directly.
void ShowOpenFailure(int port, int result) {
    char text[MAX_PATHNAME_LEN + 256];
    PortOpenFailureText(port, result, text, sizeof text);
    CopyBounded(szStatus, PortErrorText(result));
    SetStatusLine(text);
}

} // namespace

void InitRS232(int port) {
    ControlLock lock(kSequenceLocked);
    // Until they are read, the panels do not show this controller's values.
    MarkChannelRead(0, false);
    MarkChannelRead(1, false);
    const int result = OpenPort(port);
    if (result < 0) {
        ShowOpenFailure(port, result);
        return;
    }
    if (CheckComLine(port) == 1) {
        // The text of a failed parameter read, kept for the status line: the
        // firmware text must not hide it.
        char failure[STATUS_LEN] = "";
        for (int channel = 0; channel < 2; ++channel) {
            target = RAM;
            if (!GetChannel(RAM, channel)) {
                CopyBounded(failure, szStatus);
            }
            // After a quit the sequence ends with the wait that saw it.
            if (quitRequested) {
                return;
            }
        }
        SetPanelValues();
        ShowTarget();
        if (GetVERSIONInfo() < FRAME_LEN) {
            CopyBounded(szStatus, "Error reading firmware-info!");
        }
        if (failure[0] != '\0') {
            AppendText(failure, " - ");
            AppendText(failure, szStatus);
            CopyBounded(szStatus, failure);
        }
    }
    ShowStatus();
}

} // namespace mx12
