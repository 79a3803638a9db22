#include "params/para_orders.h"

#include "link/com232.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/utility.h"
#include "state/front_end.h"
#include "state/globals.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

namespace {

// Pause between the two frames of a send, in seconds. It processes no events,
// so nothing else (a second press of send included) can slip in between.
constexpr double SEND_PAUSE = 0.1;

// Sends an order with channel A's record as the operator set it, both queues
// emptied and rx_flag cleared first. Returns whether the port took it; if
// not, the status line says so.
bool SendChannelAOrder(int orderCode) {
    order = orderCode;
    TakeParameters();
    CopyVarsToPP(0);
    if (SendRequest(order) != FRAME_LEN) {
        SetStatusLine(WRITE_FAILED_TEXT);
        return false;
    }
    SetStatusLine("Line Ok!");
    return true;
}

} // namespace

bool SendParameters(int target) {
    if (!PortReady()) {
        return false;
    }
    sync = 0x55;
    order = target == EEPROM ? ORD_SETEEPROM : ORD_SETRAM;
    TakeParameters();
    // Neither the queues nor rx_flag are touched: the controller does not
    // answer these orders, and whatever comes in meanwhile is taken in by the
    // receive callback as usual.
    constexpr const char* kSentText[] = {"Transmit para A OK!", "Transmit para B OK!"};
    bool written = true;
    for (int channel = 0; channel < 2; ++channel) {
        if (channel == 1) {
            Delay(SEND_PAUSE);
        }
        CopyVarsToPP(channel);
        FillTxBuf(order, pp);
        // Once channel A's record is on the wire, channel B's follows even
        // when the program is asked to stop meanwhile: the controller never
        // keeps half a parameter set.
        if (WriteFrame(com, channel == 1 && written) == FRAME_LEN) {
            SetStatusLine(kSentText[channel]);
        } else {
            SetStatusLine(WRITE_FAILED_TEXT);
            written = false;
        }
    }
    return written;
}

bool TeachAndReadBack() {
    if (!PortReady() || !SendChannelAOrder(ORD_TEACH)) {
        return false;
    }
    SetStatusLine("New setpoint value teached!");
    bool answered = WaitForAnswer(TIMEOUT) == 1;
    if (answered) {
        // Both read-backs run, and a failure of either one is reported.
        // They go to the front end, which says whether each was read.
        GetChannel(RAM, 0);
        const bool gotA = ret == 1;
        GetChannel(RAM, 1);
        const bool gotB = ret == 1;
        ShowParameters();
        answered = gotA && gotB;
    }
    if (!answered) {
        SetStatusLine("Timeout RS-232!!");
    }
    return answered;
}

bool OrderAndReadBack(int orderCode) {
    if (!PortReady() || !SendChannelAOrder(orderCode)) {
        return false;
    }
    if (WaitForAnswer(TIMEOUT) == 0) {
        SetStatusLine("Timeout RS-232!!");
        return false;
    }
    PushGET(RAM, 0);
    if (ret != 1) {
        SetStatusLine("Timeout RS-232!!");
        return false;
    }
    return true;
}

ReadBack ReadBackAndCompare(int target, const std::uint16_t* values) {
    ReadBack r;
    for (int channel = 0; channel < 2; ++channel) {
        if (!GetChannel(target, channel)) {
            r.unread = channel;
            return r;
        }
        // pp holds the record just received.
        for (int word = 1; word < PNUM; ++word) {
            const std::uint16_t sent = values[channel * PNUM + word];
            if (pp[word] != sent) {
                r.differences[r.count++] = {channel, word, sent, pp[word]};
            }
        }
    }
    return r;
}

} // namespace mx12
