#include "link/com232.h"

#include "link/exchange.h"
#include "link/frame.h"
#include "link/line_format.h"
#include "state/front_end.h"
#include "state/globals.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

int CheckComLine(int port) {
    // The line check leaves `order` alone.
    CopyVarsToPP(0);
    FillTxBuf(ORD_ECHO, pp);
    EmptyQueues(port);
    WriteFrame(port);

    int result = 0;
    switch (ReadAcknowledgement(port)) {
    case AckVerdict::Short:
        CopyBounded(szStatus, "Timeout < 36 Bytes");
        break;
    case AckVerdict::Ack:
        CopyBounded(szStatus, "Echo Check - Line Ok!");
        result = 1;
        break;
    case AckVerdict::Wrong:
        CopyBounded(szStatus, "read error - not sync byte 0xAA!");
        break;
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
    if (SendRequest(order) == FRAME_LEN) {
        SetStatusLine("Waiting for parameter-frame ...");
    }
    WaitRxFull();
    if (rx_flag == 1) {
        GetRxBuf(PNUM);
        CopyPPtoVars(channel);
        SetStatusLine("Parameter-frame received! - Line Ok!");
    }
}

bool GetChannel(int target, int channel) {
    PushGET(target, channel);
    // PushGET took the record into the variables exactly when rx_flag is set.
    const bool read = rx_flag == 1;
    NoteChannelRead(channel, read);
    return read;
}

int GetVERSIONInfo() {
    int count = 0;
    {
        // Without the callback the answer stays in the input queue for us.
        ReceiveCallbackPause pause;
        order = ORD_VERSION;
        SendRequest(order);
        SetStatusLine("Waiting for firmware info ...");

        bool timedOut = false;
        count = WaitInQueue(FRAME_LEN, PORT_TIMEOUT, timedOut, false);
        if (timedOut) {
            CopyBounded(szStatus, "Timeout - reading firmware info!");
        }
        // Reads everything that was waiting, at most a buffer full; only an
        // answer of exactly 36 bytes is taken as the firmware text.
        if (ReadWaiting(count, LineWhat::Text, FRAME_LEN) == FRAME_LEN) {
            // The text ends at its first zero byte; what the line sent
            // beyond printable characters is shown as '.', never passed on
            // to a terminal or the status line as it came.
            char text[FRAME_LEN + 1];
            int n = 0;
            for (; n < FRAME_LEN && szReadBuf[n] != '\0'; ++n) {
                text[n] = PrintableLineChar(static_cast<unsigned char>(szReadBuf[n]));
            }
            text[n] = '\0';
            CopyBounded(szStatus, text);
        }
    }
    EmptyQueues(com);
    rx_flag = 0;
    ShowStatus();
    return count;
}

int SendInfoBlockToFlash(int first, int second) {
    order = ORD_FLASHINFO;
    FillTxBufTwoWords(ORD_FLASHINFO, static_cast<std::uint16_t>(second),
                      static_cast<std::uint16_t>(first));
    WriteFrame(com);
    switch (ReadAcknowledgement(com)) {
    case AckVerdict::Short:
        CopyBounded(szStatus, "Timeout: SendInfoBlockToFlash < 36 Bytes");
        return -1;
    case AckVerdict::Ack:
        CopyBounded(szStatus, "ok:  SendInfoBlockToFlash!");
        return 1;
    case AckVerdict::Wrong:
        break;
    }
    CopyBounded(szStatus, "error : unknown F801 echo at order-20!");
    return -2;
}

} // namespace mx12
