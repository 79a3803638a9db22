// The main module: global state, start-up and shutdown.
#include <cstdio>
#include <initializer_list>

#include "KVORMX12TRGVV11x.h"
#include "app/app_state.h"
#include "app/callbacks.h"
#include "app/logo.h"
#include "app/navigation.h"
#include "link/com232.h"
#include "app/status.h"
#include "params/para_panels.h"
#include "params/para_record.h"
#include "rarer/threshold.h"
#include "recorder/rec_settings.h"
#include "platform/rs232.h"
#include "platform/toolkit.h"

namespace mx12 {

int panelHandle, panelPopUp, panelPARA_A, panelPARA_B, panelPARA_C;
int com = 1;
int order = 1;
int target = RAM;
int type = 1;
int rx_flag = 1;
int stop_flag = 1;
int graphrefresh = 0;
double tstart = 0.0, tdiff = 0.0;
int nBytesW = 0;
int sync = 0x55;
char szStatus[STATUS_LEN];
char szSoftname[STATUS_LEN];
char szSoftversion[STATUS_LEN];
char proj_dir[MAX_PATHNAME_LEN];
char file_name[MAX_PATHNAME_LEN];
char recfile_name[MAX_PATHNAME_LEN];
std::uint16_t ref10Bit, tol10Bit;
std::uint16_t xArray[GRAPH_ARRAY_LEN];
std::uint16_t yArrayA[GRAPH_ARRAY_LEN];
std::uint16_t yArrayB[GRAPH_ARRAY_LEN];

namespace {

// Loads one panel; on failure says why on stderr, once.
bool Load(int& handle, int parent, const char* layoutPath, int resource) {
    handle = LoadPanel(parent, layoutPath, resource);
    if (handle < 0) {
        std::fprintf(stderr, "KVORMX12TRGVV11x: cannot load panel %d: %s\n", resource,
                     LastToolkitError());
        return false;
    }
    return true;
}

} // namespace

int WinMain(int argc, char** argv) {
    if (InitToolkit(argc, argv) == 0) {
        std::fprintf(stderr, "KVORMX12TRGVV11x: the user interface cannot start\n");
        return -1;
    }
    if (StartUp() < 0) {
        return -1;
    }
    RunUserInterface();
    ShutDown();
    return 0;
}

int StartUp() {
    RegisterProgramCallbacks();

    // The layout is looked up in the program's directory, whatever the
    // current directory is.
    char dir[MAX_PATHNAME_LEN];
    char layoutPath[MAX_PATHNAME_LEN];
    if (GetProjectDir(dir, sizeof dir) < 0 ||
        MakePathname(dir, LAYOUT_FILE, layoutPath, sizeof layoutPath) < 0) {
        std::fprintf(stderr, "KVORMX12TRGVV11x: the program directory path is too long\n");
        return -1;
    }
    if (!Load(panelHandle, 0, layoutPath, PANEL) || !Load(panelPopUp, 0, layoutPath, POPUP) ||
        !Load(panelPARA_A, panelHandle, layoutPath, PARA_A) ||
        !Load(panelPARA_B, panelHandle, layoutPath, PARA_B) ||
        !Load(panelPARA_C, panelHandle, layoutPath, PARA_C)) {
        return -1;
    }
    CopyText(proj_dir, dir);
    ShowPortDevices();

    InitVars();
    // Runs before the window opens, so its status texts are in place, the
    // last one showing, when the operator first sees the window.
    InitRS232(com);

    DisplayPanel(panelHandle);
    for (int panel : {panelPARA_A, panelPARA_B, panelPARA_C}) {
        SetPanelAttribute(panel, PanelAttr::Left, 10);
        SetPanelAttribute(panel, PanelAttr::Top, 105);
    }
    DisplayPanel(panelPARA_A);
    SetCtrlVal(panelHandle, PANEL_Select_CHA, 1);
    return 0;
}

void ShutDown() {
    // The close callback has closed the port already; closing it again is
    // harmless.
    CloseCom(com);
    for (int panel : {panelPARA_C, panelPARA_B, panelPARA_A, panelPopUp, panelHandle}) {
        DiscardPanel(panel);
    }
}

void InitVars() {
    SetParameterDefaults();
    ref10Bit = 2048;
    tol10Bit = 512;

    com = 1;
    sync = 0x55;
    order = 1;
    target = RAM;
    type = 1;
    rx_flag = 1;
    stop_flag = 1;

    CopyText(szStatus, "InitVars");
    CopyText(recfile_name, "KVorRecord.dat");
    CopyText(file_name, "MX12para.cfg");
    char joined[MAX_PATHNAME_LEN];
    if (MakePathname(proj_dir, recfile_name, joined, sizeof joined) == 0) {
        CopyText(recfile_name, joined);
    }
    SetCtrlVal(panelPopUp, POPUP_STRRecFile, recfile_name);
    CalcRecTime();

    CopyText(szSoftname, "K-VOR-MX12-TRGV-Rarer");
    CopyText(szSoftversion, "V1.1x");
    ShowLogo(2);
    ShowStatus();

    GetPanelValues();
    FillarrayRAW(0, 0);
    FillarrayNORM(tol10Bit, ref10Bit, 0);

    for (int i = 0; i < GRAPH_ARRAY_LEN; ++i) {
        xArray[i] = static_cast<std::uint16_t>(i);
        yArrayA[i] = 0;
        yArrayB[i] = 0;
    }
}

int CC_PANEL(int /*panel*/, int event, void* /*callbackData*/) {
    if (event == EVENT_CLOSE) {
        stop_flag = 1;
        CloseCom(com);
        QuitUserInterface(0);
    }
    return 0;
}

} // namespace mx12
