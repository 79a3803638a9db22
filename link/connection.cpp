#include "link/connection.h"

#include "link/com232.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "state/front_end.h"
#include "state/globals.h"
#include "state/status.h"

namespace mx12 {

Connection ConnectPort(int port) {
    Connection c;
    // Until they are read, the parameters shown are not this controller's.
    NoteChannelRead(0, false);
    NoteChannelRead(1, false);
    // A port opened again after its device came back is open already.
    c.opened = PortOpen(port) ? 0 : OpenPort(port);
    if (c.opened < 0) {
        // Longer than szStatus may be, so it goes to the status line directly.
        char text[PORT_LABEL_LEN + 256];
        PortOpenFailureText(port, c.opened, text, sizeof text);
        CopyBounded(szStatus, PortErrorText(c.opened));
        SetStatusLine(text);
        return c;
    }
    c.lineOk = CheckComLine(port) == 1;
    if (c.lineOk) {
        // The text of a failed parameter read, kept for the status line: the
        // firmware text must not hide it.
        char failure[STATUS_LEN] = "";
        for (int channel = 0; channel < 2; ++channel) {
            target = RAM;
            c.read[channel] = GetChannel(RAM, channel);
            if (!c.read[channel]) {
                CopyBounded(failure, szStatus);
            }
            // After a quit the sequence ends with the wait that saw it.
            if (Quitting()) {
                return c;
            }
        }
        ShowParameters();
        c.firmware = GetVERSIONInfo() == FRAME_LEN;
        if (!c.firmware) {
            CopyBounded(szStatus, "Error reading firmware-info!");
        }
        if (failure[0] != '\0') {
            AppendText(failure, " - ");
            AppendText(failure, szStatus);
            CopyBounded(szStatus, failure);
        }
    }
    ShowStatus();
    return c;
}

} // namespace mx12
