#include "app/navigation.h"

#include <cstdio>

#include "KVORMX12TRGVV11x.h"
#include "app/connection.h"
#include "link/exchange.h"
#include "link/port_choice.h"
#include "platform/net_dialog.h"
#include "platform/toolkit.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/status.h"

namespace mx12 {

namespace {

// The port selector's last entry, which asks for a device on the network.
constexpr int NETWORK_ENTRY = 0;

// Each selection button and the parameter panel it shows.
struct Selection {
    int button;
    int* panel;
};
constexpr Selection kSelections[] = {
    {PANEL_Select_CHA, &panelPARA_A},
    {PANEL_Select_CHB, &panelPARA_B},
    {PANEL_Select_COM, &panelPARA_C},
};

// At the press the other two buttons go off; at the commit the chosen
// button's panel becomes the visible one, and the buttons are set to match
// it: only the chosen one lit. So the screen stays right whatever toggled
// the button (the keyboard raises no press, and clicking the lit button
// again toggles it off).
int Select(int chosen, int event) {
    if (event != EVENT_LEFT_CLICK && event != EVENT_COMMIT) {
        return 0;
    }
    for (const Selection& s : kSelections) {
        if (s.button == chosen) {
            continue;
        }
        SetCtrlVal(panelHandle, s.button, 0);
        if (event == EVENT_COMMIT) {
            HidePanel(*s.panel);
        }
    }
    if (event == EVENT_COMMIT) {
        for (const Selection& s : kSelections) {
            if (s.button == chosen) {
                SetCtrlVal(panelHandle, s.button, 1);
                DisplayPanel(*s.panel);
            }
        }
    }
    return 0;
}

} // namespace

void ShowPortDevices() {
    ComPortEntry ports[MAX_COM_PORT];
    const int count = ListPorts(ports, MAX_COM_PORT);
    if (count <= 0) {
        return;
    }
    ClearListCtrl(panelHandle, PANEL_DropDCom);
    for (int i = 0; i < count; ++i) {
        const ComPortEntry& p = ports[i];
        // A numbered port shows its device; a device found shows what it is.
        const char* what =
            p.port <= NUMBERED_COM_PORTS || p.description[0] == '\0' ? p.device : p.description;
        char label[sizeof p.name + sizeof p.device + 16];
        std::snprintf(label, sizeof label, "%s  %s%s", p.name, what, p.present ? "" : "  (absent)");
        InsertListItem(panelHandle, PANEL_DropDCom, label, p.port, !p.present);
    }
    InsertListItem(panelHandle, PANEL_DropDCom, "Network device...", NETWORK_ENTRY);
    SetCtrlVal(panelHandle, PANEL_DropDCom, com);
}

namespace {

// Closes the present port and connects on `port`. After a quit no port is
// opened again.
void ChangePort(int port) {
    if (quitRequested) {
        return;
    }
    // The old port is closed before the new one is set, so a port that
    // cannot be opened leaves no port open.
    ClosePort(com);
    com = port;
    SetCtrlVal(panelHandle, PANEL_DropDCom, com);
    SetStatusLine("Init COM-Port ...");
    InitRS232(com);
}

// The network entry: asks for the device server, gives it a port for this
// run and connects on it. Cancelled, it leaves everything as it was.
void ChooseNetworkDevice() {
    char url[MAX_PATHNAME_LEN];
    const int port = NetworkDevicePopup(url, sizeof url) == 1 ? NetworkPort(url) : -1;
    if (port == 0) {
        SetStatusLine("No port number left for another network device!");
    }
    if (port <= 0) {
        SetCtrlVal(panelHandle, PANEL_DropDCom, com);
        return;
    }
    ShowPortDevices();
    ChangePort(port);
}

} // namespace

int CC_DropDCom(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    // The list shows the devices there are when it opens: an adapter
    // plugged in meanwhile is offered, one pulled out is shown absent.
    if (event == EVENT_LIST_OPEN) {
        ShowPortDevices();
        return 0;
    }
    // A pick raises value changed and then commit: the port is set up once,
    // at the commit, so one pick is one connection sequence. After a quit no
    // port is opened again.
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int chosen = 0;
    GetCtrlVal(panelHandle, PANEL_DropDCom, chosen);
    if (chosen == NETWORK_ENTRY) {
        ChooseNetworkDevice();
        return 0;
    }
    ChangePort(chosen);
    return 0;
}

int CC_Select_CHA(int, int control, int event, void*) {
    return Select(control, event);
}
int CC_Select_CHB(int, int control, int event, void*) {
    return Select(control, event);
}
int CC_Select_COM(int, int control, int event, void*) {
    return Select(control, event);
}

int CC_TOGBTNparaII(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_VAL_CHANGED) {
        int on = 0;
        GetCtrlVal(panelHandle, PANEL_TOGBTNparaII, on);
        if (on == 0) {
            HidePanel(panelPopUp);
        } else {
            DisplayPanel(panelPopUp);
        }
    }
    return 0;
}

int CC_POPUP(int /*panel*/, int event, void* /*callbackData*/) {
    if (event == EVENT_CLOSE) {
        HidePanel(panelPopUp);
        SetCtrlVal(panelHandle, PANEL_TOGBTNparaII, 0);
    }
    return 0;
}

} // namespace mx12
