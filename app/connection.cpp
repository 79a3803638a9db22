#include "app/connection.h"

#include "link/com232.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "params/para_commands.h"
#include "params/para_panels.h"
#include "state/globals.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

void InitRS232(int port) {
    const int result = OpenPort(port);
    if (result < 0) {
        CopyBounded(szStatus, PortErrorText(result));
        ShowStatus();
        return;
    }
    if (CheckComLine(port) == 1) {
        target = RAM;
        PushGET(RAM, 0);
        target = RAM;
        PushGET(RAM, 1);
        SetPanelValues();
        ShowTarget();
        if (GetVERSIONInfo() < FRAME_LEN) {
            CopyBounded(szStatus, "Error reading firmware-info!");
        }
    }
    ShowStatus();
}

} // namespace mx12
