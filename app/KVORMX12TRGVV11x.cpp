// The main module: start-up and shutdown.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "KVORMX12TRGVV11x.h"
#include "app/callbacks.h"
#include "app/connection.h"
#include "app/logo.h"
#include "app/navigation.h"
#include "app/startup.h"
#include "app/window_front_end.h"
#include "link/exchange.h"
#include "link/port_choice.h"
#include "monitor/line_monitor.h"
#include "params/para_panels.h"
#include "platform/toolkit.h"
#include "rarer/strip_chart.h"
#include "rarer/threshold.h"
#include "recorder/rec_run.h"
#include "recorder/rec_settings.h"
#include "recorder/rec_view.h"
#include "window/file_dirs.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

namespace {

// The name the program was started by, which begins its lines on stderr:
// "kvormx12" as installed, whose command is a link to the program.
const char* g_command = "KVORMX12TRGVV11x";

// Loads one panel; on failure says why on stderr, once.
bool Load(int& handle, int parent, const char* layoutPath, int resource) {
    handle = LoadPanel(parent, layoutPath, resource);
    if (handle < 0) {
        std::fprintf(stderr, "%s: cannot load panel %d: %s\n", g_command, resource,
                     LastToolkitError());
        return false;
    }
    return true;
}

// The port the program starts on (--port, --device).
PortChoice g_startPort;

constexpr char kUsage[] =
    "usage: %s [--device DEV | --port N]\n"
    "  --port N       start on port N: the device MX12_COM<N> names, else /dev/ttyS<N-1>\n"
    "                 (default 1)\n"
    "  --device DEV   start on the device DEV (as port N, default 1): a serial device's\n"
    "                 path, or a serial device server on the network, socket://HOST:PORT\n"
    "                 (raw TCP) or rfc2217://HOST:PORT (telnet with RFC 2217)\n"
    "  --help         this text\n"
    "  --version      the program's version\n";

// The last part of the path the program was started by; nullptr for none.
const char* CommandName(const char* argv0) {
    if (argv0 == nullptr || argv0[0] == '\0') {
        return nullptr;
    }
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : argv0;
}

// Takes the program's own options out of argv. Returns -1 to go on, or the
// exit status when the program ends here: 0 after --help or --version, 64
// for a wrong command line, said in one line before any window opens. The
// toolkit gets no arguments of its own: Qt is set through its environment.
int TakeOptions(int& argc, char** argv) {
    if (const char* started = CommandName(argc > 0 ? argv[0] : nullptr)) {
        g_command = started;
    }
    const char* name = g_command;
    char error[160];
    const auto refuse = [&](const char* what, const char* argument) {
        std::fprintf(stderr, "%s: %s%s (see %s --help)\n", name, what, argument, name);
        return 64;
    };
    if (TakePortOptions(argc, argv, g_startPort, error, sizeof error) < 0) {
        return refuse(error, "");
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(kUsage, name);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", name, MX12_VERSION);
            return 0;
        }
        // "--" ends the options; the program takes no other arguments.
        if (std::strcmp(argv[i], "--") == 0 && i + 1 < argc) {
            return refuse("unexpected argument ", argv[i + 1]);
        }
        if (std::strcmp(argv[i], "--") != 0) {
            return refuse(argv[i][0] == '-' ? "unknown option " : "unexpected argument ", argv[i]);
        }
    }
    argc = 1;
    argv[1] = nullptr;
    ApplyPortChoice(g_startPort);
    return -1;
}

} // namespace

int WinMain(int argc, char** argv) {
    if (const int status = TakeOptions(argc, argv); status >= 0) {
        return status;
    }
    if (InitToolkit(argc, argv) == 0) {
        // The toolkit's line says why, and when no display was found, how to
        // give the program one.
        std::fprintf(stderr, "%s: %s\n", g_command, LastToolkitError());
        return -1;
    }
    if (StartUp() < 0) {
        return -1;
    }
    // The start-up's waits for the controller process events: a close seen
    // in them found no loop to end yet, and the loop would wait for ever.
    if (!quitRequested) {
        RunUserInterface();
    }
    ShutDown();
    return 0;
}

int StartUp() {
    RegisterProgramCallbacks();
    UseWindowFrontEnd();

    // The layout is looked up in the program's directory, whatever the
    // current directory is.
    char dir[MAX_PATHNAME_LEN];
    char layoutPath[MAX_PATHNAME_LEN];
    if (GetProjectDir(dir, sizeof dir) < 0 ||
        MakePathname(dir, LAYOUT_FILE, layoutPath, sizeof layoutPath) < 0) {
        std::fprintf(stderr, "%s: the program directory path is too long\n", g_command);
        return -1;
    }
    // The control constants are positions in the layout's lists: a file
    // whose lists differ from the one the program was built with would wire
    // every control to its neighbour's code.
    if (CheckLayout(layoutPath, kUirConstants, std::size(kUirConstants)) < 0) {
        std::fprintf(stderr, "%s: %s\n", g_command, LastToolkitError());
        return -1;
    }
    if (!Load(panelHandle, 0, layoutPath, PANEL) || !Load(panelPopUp, 0, layoutPath, POPUP) ||
        !Load(panelPARA_A, panelHandle, layoutPath, PARA_A) ||
        !Load(panelPARA_B, panelHandle, layoutPath, PARA_B) ||
        !Load(panelPARA_C, panelHandle, layoutPath, PARA_C) ||
        !Load(panelRecView, 0, layoutPath, RECVIEW) ||
        !Load(panelMonitor, 0, layoutPath, MONITOR)) {
        return -1;
    }
    SetUpLineMonitor();
    SetUpRecordingViewer();
    CopyBounded(proj_dir, dir);
    ShowPortDevices();

    InitVars();
    // A port named on the command line is the one the selector shows.
    if (g_startPort.port != com) {
        com = g_startPort.port;
        SetCtrlVal(panelHandle, PANEL_DropDCom, com);
    }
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
    // The first key the operator presses works the button of channel A's
    // panel: no key there writes to the controller or picks its memory.
    SetActiveCtrl(panelHandle, PANEL_Select_CHA);
    return 0;
}

void ShutDown() {
    // The close callback has closed the port already; closing it again is
    // harmless.
    ClosePort(com);
    StopLineMonitor();
    for (int panel : {panelMonitor, panelRecView, panelPARA_C, panelPARA_B, panelPARA_A, panelPopUp,
                      panelHandle}) {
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
    quitRequested = false;

    CopyBounded(szStatus, "InitVars");
    CopyBounded(recfile_name, "KVorRecord.dat");
    CopyBounded(file_name, "MX12para.cfg");
    // The files are proposed where the user may write them.
    InitFileDirs(proj_dir);
    char joined[MAX_PATHNAME_LEN];
    if (MakePathname(FileDir(FileKind::Recorder), recfile_name, joined, sizeof joined) == 0) {
        CopyBounded(recfile_name, joined);
    }
    SetCtrlVal(panelPopUp, POPUP_STRRecFile, recfile_name);
    CalcRecTime();
    ShowRecorderState(false);

    CopyBounded(szSoftname, "K-VOR-MX12-TRGV-Rarer");
    CopyBounded(szSoftversion, "V1.1x");
    ShowLogo(2);
    ShowStatus();

    GetPanelValues();
    NameChartLines();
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
        // A wait in progress returns at once, and nothing starts after it.
        quitRequested = true;
        stop_flag = 1;
        ClosePort(com);
        QuitUserInterface(0);
    }
    return 0;
}

} // namespace mx12
