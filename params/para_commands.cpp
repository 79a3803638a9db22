/*
 * Handles the main panel's parameter buttons. Teach, reset and refresh hand off to the order
 * exchanges, and send and get choose between the controller and a parameter file by the shared
 * target. The three radio buttons set that target. Each callback acts on a specific event: the
 * left click for status texts and for send, the commit for the exchanges and reads. ShowTarget
 * keeps the buttons in step with target after every change.
 */
#include "params/para_commands.h"

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "params/para_file_dialog.h"
#include "params/para_orders.h"
#include "params/para_panels.h"
#include "platform/toolkit.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

namespace {

struct TargetButton {
    int button;
    int target;
};
constexpr TargetButton kTargetButtons[] = {
    {PANEL_RBTRam, RAM},
    {PANEL_RBTEeprom, EEPROM},
    {PANEL_RBTFile, DATFILE},
};

// Acts only on a value change. target falls to RAM first and is replaced only by a button reported
// on, so switching the file button off leaves RAM. ShowTarget then turns the other buttons off,
// which makes the three act as one group.
int SelectTarget(int control, int event) {
    if (event != EVENT_VAL_CHANGED) {
        return 0;
    }
    int on = 0;
    GetCtrlVal(panelHandle, control, on);
    // A button switched off leaves no choice but RAM.
    target = RAM;
    for (const TargetButton& b : kTargetButtons) {
        if (b.button == control && on != 0) {
            target = b.target;
        }
    }
    ShowTarget();
    return 0;
}

} // namespace

void ShowTarget() {
    for (const TargetButton& b : kTargetButtons) {
        SetCtrlVal(panelHandle, b.button, b.target == target ? 1 : 0);
    }
}

int CC_ButtonTeach(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_LEFT_CLICK) {
        if (PortReady()) {
            SetStatusLine("Teach new Reference-Value ...");
        }
    } else if (event == EVENT_COMMIT) {
        TeachAndReadBack();
    }
    return 0;
}

int CC_ButtonReset(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_COMMIT) {
        OrderAndReadBack(ORD_RESET);
    }
    return 0;
}

int CC_ButtonRefresh(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_COMMIT) {
        OrderAndReadBack(ORD_REFRESH);
    }
    return 0;
}

int CC_BTNSend(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event != EVENT_LEFT_CLICK) {
        return 0;
    }
    // Writing to a file needs no port, so the port check is skipped only for DATFILE.
    if (target != DATFILE && !PortReady()) {
        return 0;
    }
    SetStatusLine("Transmit...");
    if (target == DATFILE) {
        if (SelectParaFile(FileButton::Ok) == 1) {
            SendParaToFile();
        }
        return 0;
    }
    SendParameters(target);
    return 0;
}

int CC_BTNGet(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    // Without a port nothing is read, and the panels stay as they are.
    if ((event == EVENT_LEFT_CLICK || event == EVENT_COMMIT) && target != DATFILE && !PortReady()) {
        return 0;
    }
    if (event == EVENT_LEFT_CLICK) {
        SetStatusLine("Receive...");
    } else if (event == EVENT_COMMIT) {
        if (target == DATFILE) {
            ReadParaFromFile();
        } else {
            // The results of the two reads are not checked here; SetPanelValues below shows the
            // variables whatever came.
            GetChannel(target, 0);
            GetChannel(target, 1);
        }
        SetPanelValues();
    }
    return 0;
}

int CC_RBTRam(int /*panel*/, int control, int event, void* /*callbackData*/) {
    return SelectTarget(control, event);
}
int CC_RBTEeprom(int /*panel*/, int control, int event, void* /*callbackData*/) {
    return SelectTarget(control, event);
}
int CC_RBTFile(int /*panel*/, int control, int event, void* /*callbackData*/) {
    return SelectTarget(control, event);
}

} // namespace mx12
