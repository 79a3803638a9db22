#include "params/para_commands.h"

#include "KVORMX12TRGVV11x.h"
#include "link/com232.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "params/para_file.h"
#include "params/para_panels.h"
#include "platform/toolkit.h"
#include "platform/utility.h"
#include "state/globals.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

namespace {

// Pause between the two frames of a send, in seconds. It processes no events,
// so nothing else (a second press of send included) can slip in between.
constexpr double SEND_PAUSE = 0.1;

struct TargetButton {
    int button;
    int target;
};
constexpr TargetButton kTargetButtons[] = {
    {PANEL_RBTRam, RAM},
    {PANEL_RBTEeprom, EEPROM},
    {PANEL_RBTFile, DATFILE},
};

// Sends an order with channel A's record as the panels show it, both queues
// emptied and rx_flag cleared first.
void SendChannelAOrder(int orderCode) {
    order = orderCode;
    GetPanelValues();
    CopyVarsToPP(0);
    if (SendRequest(order) == FRAME_LEN) {
        SetStatusLine("Line Ok!");
    }
}

// Reads one channel back from RAM; true when its frame came.
bool ReadBack(int channel) {
    PushGET(RAM, channel);
    return ret == 1;
}

// Reset and refresh. Any complete frame counts as the order's answer.
void OrderAndReadBack(int orderCode) {
    SendChannelAOrder(orderCode);
    if (WaitForAnswer(TIMEOUT) == 0 || !ReadBack(0)) {
        SetStatusLine("Timeout RS-232!!");
    }
}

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

bool GetChannel(int target, int channel) {
    PushGET(target, channel);
    // PushGET took the record into the variables exactly when rx_flag is set.
    const bool read = rx_flag == 1;
    MarkChannelRead(channel, read);
    return read;
}

void ShowTarget() {
    for (const TargetButton& b : kTargetButtons) {
        SetCtrlVal(panelHandle, b.button, b.target == target ? 1 : 0);
    }
}

int CC_ButtonTeach(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_LEFT_CLICK) {
        SetStatusLine("Teach new Reference-Value ...");
    } else if (event == EVENT_COMMIT) {
        SendChannelAOrder(ORD_TEACH);
        SetStatusLine("New setpoint value teached!");
        bool answered = WaitForAnswer(TIMEOUT) == 1;
        if (answered) {
            // Both read-backs run, and a failure of either one is reported.
            // They go to the panels, which say whether each was read.
            GetChannel(RAM, 0);
            const bool gotA = ret == 1;
            GetChannel(RAM, 1);
            const bool gotB = ret == 1;
            SetPanelValues();
            answered = gotA && gotB;
        }
        if (!answered) {
            SetStatusLine("Timeout RS-232!!");
        }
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
    SetStatusLine("Transmit...");
    if (target == DATFILE) {
        if (SelectParaFile(FileButton::Ok) == 1) {
            SendParaToFile();
        }
        return 0;
    }
    sync = 0x55;
    order = target == EEPROM ? ORD_SETEEPROM : ORD_SETRAM;
    GetPanelValues();
    // Neither the queues nor rx_flag are touched: the controller does not
    // answer these orders, and whatever comes in meanwhile is taken in by the
    // receive callback as usual.
    constexpr const char* kSentText[] = {"Transmit para A OK!", "Transmit para B OK!"};
    for (int channel = 0; channel < 2; ++channel) {
        if (channel == 1) {
            Delay(SEND_PAUSE);
        }
        CopyVarsToPP(channel);
        FillTxBuf(order, pp);
        if (WriteFrame(com) == FRAME_LEN) {
            SetStatusLine(kSentText[channel]);
        }
    }
    return 0;
}

int CC_BTNGet(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_LEFT_CLICK) {
        SetStatusLine("Receive...");
    } else if (event == EVENT_COMMIT) {
        if (target == DATFILE) {
            ReadParaFromFile();
        } else {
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
