#include "link/com232.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/status.h"
#include "link/frame.h"
#include "params/para_panels.h"
#include "params/para_record.h"
#include "platform/rs232.h"
#include "platform/toolkit.h"
#include "platform/utility.h"

namespace mx12 {

int ret;

namespace {

struct PortErrorEntry {
    int code;
    const char* text;
};
constexpr PortErrorEntry kPortErrors[] = {
    {-1, "Unknown system error"}, {-2, "Invalid port number"},
    {-3, "Port is not open"},     {-4, "Unknown I/0 error"},
    {-6, "No serial port found"}, {-7, "Cannot open port"},
    {-13, "Invalid parameter"},   {-99, "Timeout"},
};

// The direct reads poll the input queue without processing events. A short
// sleep per pass keeps such a wait from burning a core while costing far less
// than a byte time (0.52 ms at 19200 baud) in latency.
constexpr double POLL_SLEEP = 0.0002;

bool IsAcknowledgement() {
    return RxPayloadWord(0) == ACK_WORD;
}

int WriteFrame(int port) {
    return ComWrt(port, szWriteBuf, FRAME_LEN);
}

} // namespace

const char* PortErrorText(int code) {
    for (const PortErrorEntry& e : kPortErrors) {
        if (e.code == code) {
            return e.text;
        }
    }
    return "RS-232 error!";
}

void InstallReceiveCallback(bool install) {
    if (install) {
        InstallComCallback(com, eventMask, FRAME_LEN, sync, RX_Receive_Function, nullptr);
    } else {
        InstallComCallback(com, 0, FRAME_LEN, sync, nullptr, nullptr);
    }
}

void InitRS232(int port) {
    const int result = OpenComConfig(port, "", 19200, 0, 8, 1, 4096, 4096);
    if (result < 0) {
        CopyText(szStatus, PortErrorText(result));
        ShowStatus();
        return;
    }
    SetComTime(port, PORT_TIMEOUT);
    FlushInQ(port);
    FlushOutQ(port);
    SetCTSMode(port, 0);
    InstallComCallback(port, eventMask, FRAME_LEN, sync, RX_Receive_Function, nullptr);

    if (CheckComLine(port) == 1) {
        target = RAM;
        PushGET(RAM, 0);
        target = RAM;
        PushGET(RAM, 1);
        SetPanelValues();
        if (GetVERSIONInfo() < FRAME_LEN) {
            CopyText(szStatus, "Error reading firmware-info!");
        }
    }
    ShowStatus();
}

void RX_Receive_Function(int /*port*/, int events, void* /*callbackData*/) {
    if ((events & LWRS_RECEIVE) == 0) {
        return;
    }
    // The event comes only once 36 bytes wait, so a short read means the port
    // failed in between; decoding it would pass stale bytes off as an answer.
    if (ComRd(com, szReadBuf, FRAME_LEN) == FRAME_LEN) {
        GetRxBuf(PNUM);
        rx_flag = 1;
        graphrefresh = 1;
    }
    FlushInQ(com);
}

int WaitRxFull() {
    ret = 1;
    tstart = Timer();
    tdiff = 0.0;
    for (;;) {
        // Sleeps until an event or the moment the time-out falls due.
        ProcessSystemEvents(TIMEOUT - tdiff);
        // The time test comes first: a frame decoded in the pass in which the
        // time ran out still counts as a time-out.
        tdiff = Timer() - tstart;
        if (tdiff > TIMEOUT) {
            CopyText(szStatus, "Timeout-RS-232...");
            ret = 0;
            break;
        }
        if (rx_flag != 0) {
            break;
        }
    }
    return ret;
}

int CheckComLine(int port) {
    CopyVarsToPP(0);
    FillTxBuf(ORD_ECHO, pp);
    FlushInQ(port);
    FlushOutQ(port);
    nBytesW = WriteFrame(port);
    Delay(DIRECT_READ_PAUSE);
    nBytesR = ComRd(port, szReadBuf, FRAME_LEN);

    int result = 0;
    if (nBytesR < FRAME_LEN) {
        CopyText(szStatus, "Timeout < 36 Bytes");
    } else if (IsAcknowledgement()) {
        CopyText(szStatus, "Echo Check - Line Ok!");
        result = 1;
    } else {
        CopyText(szStatus, "read error - not sync byte 0xAA!");
    }
    ShowStatus();
    return result;
}

void PushGET(int target, int channel) {
    if (target == DATFILE) {
        return;
    }
    if (target == RAM) {
        order = ORD_GETRAM;
    } else if (target == EEPROM) {
        order = ORD_GETEEPROM;
    }
    CopyVarsToPP(channel);
    FlushInQ(com);
    FlushOutQ(com);
    FillTxBuf(order, pp);
    rx_flag = 0;
    nBytesW = WriteFrame(com);
    if (nBytesW == FRAME_LEN) {
        SetStatusLine("Waiting for parameter-frame ...");
    }
    WaitRxFull();
    if (rx_flag == 1) {
        GetRxBuf(PNUM);
        CopyPPtoVars(channel);
        SetStatusLine("Parameter-frame received! - Line Ok!");
    }
}

int GetVERSIONInfo() {
    // Without the callback the answer stays in the input queue for us.
    InstallReceiveCallback(false);
    FlushInQ(com);
    FlushOutQ(com);
    order = ORD_VERSION;
    FillTxBuf(order, pp);
    nBytesW = WriteFrame(com);
    SetStatusLine("Waiting for firmware info ...");

    int count = 0;
    tstart = Timer();
    for (;;) {
        count = GetInQLen(com);
        tdiff = Timer() - tstart;
        if (tdiff > PORT_TIMEOUT) {
            CopyText(szStatus, "Timeout - reading firmware info!");
            break;
        }
        if (count >= FRAME_LEN) {
            break;
        }
        Delay(POLL_SLEEP);
    }

    // Reads everything that was waiting, at most a buffer full; only an
    // answer of exactly 36 bytes is taken as the firmware text.
    const int toRead = std::clamp(count, 0, SERIAL_BUF_LEN);
    nBytesR = toRead > 0 ? ComRd(com, szReadBuf, toRead) : 0;
    if (nBytesR == FRAME_LEN) {
        szReadBuf[FRAME_LEN] = '\0';
        CopyText(szStatus, szReadBuf);
    }

    InstallReceiveCallback(true);
    FlushInQ(com);
    FlushOutQ(com);
    rx_flag = 0;
    ShowStatus();
    return count;
}

int SendInfoBlockToFlash(int first, int second) {
    order = ORD_FLASHINFO;
    FillTxBufTwoWords(ORD_FLASHINFO, static_cast<std::uint16_t>(second),
                      static_cast<std::uint16_t>(first));
    nBytesW = WriteFrame(com);
    Delay(DIRECT_READ_PAUSE);
    nBytesR = ComRd(com, szReadBuf, FRAME_LEN);
    if (nBytesR < FRAME_LEN) {
        CopyText(szStatus, "Timeout: SendInfoBlockToFlash < 36 Bytes");
        return -1;
    }
    if (IsAcknowledgement()) {
        CopyText(szStatus, "ok:  SendInfoBlockToFlash!");
        return 1;
    }
    CopyText(szStatus, "error : unknown F801 echo at order-20!");
    return -2;
}

} // namespace mx12
