// Start-up and shutdown: the state after start-up, the exit codes of the real
// program, and quitting by the main window's close button.
#include "support/program_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>

#include "KVORMX12TRGVV11x.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "rarer/histories.h"
#include "state/para_record.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

// The suites run from build/tests; the program is built into build/.
QString BuildDir() {
    // The path keeps its "..", so it names the build directory without being normalised; every
    // caller appends the executable's name to it.
    return QCoreApplication::applicationDirPath() + "/..";
}

// exitCode 999 marks a run that was killed for taking too long, and stderrText then holds "still
// running"; 999 cannot be mistaken for a real exit status, which lies in 0..255.
struct RunResult {
    int exitCode;
    QString stderrText;
};

// Runs a copy of the real program from dir, offscreen, and lets it run at most
// a few seconds.
RunResult RunProgramIn(const QString& dir) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the offscreen platform, the GUI program can start and build its windows without any
    // display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // COM1 is pointed at a device that does not exist, so the program starts without a controller
    // instead of touching a real port.
    env.insert("MX12_COM1", QString::fromStdString(MissingDevice()));
    // A private runtime directory keeps Qt's own note about it off stderr.
    const QTemporaryDir runtime;
    // The temporary directory is removed when the function returns, which is after the process has
    // finished or been killed.
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    program.setProcessEnvironment(env);
    program.start(dir + "/KVORMX12TRGVV11x", {});
    // EXPECT rather than ASSERT is used here because gtest's ASSERT macros can only be used in
    // functions returning void.
    EXPECT_TRUE(program.waitForStarted(5000));
    if (!program.waitForFinished(10000)) {
        // The timed-out process is killed and then waited for, so that no stray copy of the
        // program outlives the test.
        program.kill();
        program.waitForFinished();
        return {999, "still running"};
    }
    return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardError())};
}

// Each case gets its own copy of the executable, so the layout file written beside that copy (or
// left out) is the one the program meets.
QString CopyProgramTo(const QTemporaryDir& dir) {
    const QString exe = dir.path() + "/KVORMX12TRGVV11x";
    EXPECT_TRUE(QFile::copy(BuildDir() + "/KVORMX12TRGVV11x", exe));
    // Owner execute permission is added whatever permissions the copy kept, so that QProcess can
    // start the file.
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    return exe;
}

} // namespace

class StartUpState : public ProgramTest {
  protected:
    // Each test begins in the state left by the program's own start-up sequence.
    void SetUp() override { StartProgram(); }
};

TEST_F(StartUpState, WithoutControllerTheWindowShowsChannelAAndTheFailureText) {
    EXPECT_EQ(PanelAttribute(panelHandle, PanelAttr::Visible), 1);
    EXPECT_EQ(PanelAttribute(panelPARA_A, PanelAttr::Visible), 1);
    EXPECT_EQ(PanelAttribute(panelPARA_B, PanelAttr::Visible), 0);
    EXPECT_EQ(PanelAttribute(panelPARA_C, PanelAttr::Visible), 0);
    EXPECT_EQ(PanelAttribute(panelPopUp, PanelAttr::Visible), 0);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_Select_CHA), 1);
    // The status control shows the short failure text, the port name and the device path in
    // brackets, followed by the system's error text; szStatus keeps only the short part.
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "No serial port found COM1 (" + MissingDevice() + "): No such file or directory");
    EXPECT_STREQ(szStatus, "No serial port found");
    // All three parameter panels sit at the same place, so switching the channel shows one panel
    // over the others.
    for (int panel : {panelPARA_A, panelPARA_B, panelPARA_C}) {
        EXPECT_EQ(PanelAttribute(panel, PanelAttr::Left), 10);
        EXPECT_EQ(PanelAttribute(panel, PanelAttr::Top), 105);
    }
}

TEST_F(StartUpState, GlobalStateHoldsItsStartValues) {
    EXPECT_EQ(com, 1);
    // The name is qualified because `using namespace mx12` would otherwise leave it ambiguous with
    // the POSIX sync() function.
    EXPECT_EQ(mx12::sync, 0x55);
    EXPECT_EQ(order, 1);
    EXPECT_EQ(target, RAM);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(rx_flag, 1);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(ref10Bit, 2048);
    EXPECT_EQ(tol10Bit, 512);
    EXPECT_STREQ(szSoftname, "K-VOR-MX12-TRGV-Rarer");
    EXPECT_STREQ(szSoftversion, "V1.1x");
    EXPECT_STREQ(file_name, "MX12para.cfg");
    char dir[MAX_PATHNAME_LEN];
    // The expected directory comes from GetProjectDir itself, which returns 0 on success, so the
    // test does not depend on where it is run.
    ASSERT_EQ(GetProjectDir(dir, sizeof dir), 0);
    EXPECT_STREQ(proj_dir, dir);
    const std::string recorderFile = std::string(dir) + "/KVorRecord.dat";
    EXPECT_EQ(recfile_name, recorderFile);
    EXPECT_EQ(CtrlText(panelPopUp, POPUP_STRRecFile), recorderFile);
    // ASSERT stops at the first wrong index instead of reporting every element; the x axis is
    // expected to run 0, 1, … GRAPH_ARRAY_LEN-1.
    for (int i = 0; i < GRAPH_ARRAY_LEN; ++i) {
        ASSERT_EQ(xArray[i], i);
        ASSERT_EQ(yArrayA[i], 0);
        ASSERT_EQ(yArrayB[i], 0);
    }
}

TEST_F(StartUpState, PanelValuesReplaceTheDefaultsAndHistoriesHoldTheIdleBand) {
    // The layout starts the controls at the defaults; the variables must hold
    // exactly what the panels show.
    EXPECT_EQ(powerA, CtrlValue(panelPARA_A, PARA_A_POWER));
    EXPECT_EQ(refB, CtrlValue(panelPARA_B, PARA_B_REF));
    // The stored trigger level is the bitwise OR of the bits control and the level control, so the
    // two controls' values combine into one word.
    EXPECT_EQ(triglvlA,
              CtrlValue(panelPARA_A, PARA_A_TRIGBITS) | CtrlValue(panelPARA_A, PARA_A_TRIGLEVEL));
    EXPECT_EQ(hwmode, CtrlValue(panelPARA_C, PARA_C_HWMODE));
    // The TOL field is dimmed exactly when hwmode is odd; for example, hwmode 3 gives 3 % 2 = 1,
    // which means dimmed.
    EXPECT_EQ(CtrlAttribute(panelPARA_A, PARA_A_TOL, CtrlAttr::Dimmed), hwmode % 2);
    // Each history sample holds NORM_TRACES doubles. The idle band is ref10Bit 2048 plus and minus
    // tol10Bit 512, which gives 2560 above and 1536 below.
    for (int k = 0; k < HISTORY_SAMPLES; ++k) {
        const double* s = arrayNORM + NORM_TRACES * k;
        ASSERT_EQ(s[0], 2560);
        ASSERT_EQ(s[1], 1536);
        ASSERT_EQ(s[2], 2048);
        ASSERT_EQ(s[3] + s[4] + s[5], 0);
        ASSERT_EQ(arrayRAW[2 * k] + arrayRAW[2 * k + 1], 0);
    }
}

TEST_F(StartUpState, CloseButtonOfTheMainWindowEndsTheEventLoop) {
    // stop_flag is cleared so that the test can see the close callback set it again.
    stop_flag = 0;
    // The timer fires 50 ms after RunUserInterface has entered its event loop, and delivers the
    // close event as the main window would.
    QTimer::singleShot(50, [] { CallPanelCallback(panelHandle, EVENT_CLOSE); });
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_EQ(stop_flag, 1);
    // After closing, the COM port reports as not open.
    EXPECT_EQ(GetInQLen(com), PortNotOpenErr);
}

TEST(ProgramExit, ClosingTheWindowEndsWithExitCodeZero) {
    // WinMain as a whole: its close callback quits, and it returns 0.
    setenv("MX12_COM1", MissingDevice().c_str(), 1);
    // The timer is queued before WinMain runs and only fires once WinMain's event loop is running.
    QTimer::singleShot(200, [] { CallPanelCallback(panelHandle, EVENT_CLOSE); });
    // These are static because Qt's application object requires argc and argv to stay valid for as
    // long as it lives, which here is beyond this statement.
    static int argc = 1;
    static char name[] = "KVORMX12TRGVV11x";
    static char* argv[] = {name, nullptr};
    EXPECT_EQ(WinMain(argc, argv), 0);
}

TEST(ProgramExit, MissingOrBrokenLayoutEndsWithMinusOneAndOneLine) {
    struct Case {
        const char* name;
        const char* layout; // nullptr: no layout file at all
    };
    // The three cases are: no layout file, text that cannot be parsed, and a well-formed layout
    // that contains no panels.
    const Case cases[] = {
        {"missing", nullptr},
        {"not JSON", "{ this is not a layout"},
        {"panel missing", R"({"format": "KVORMX12-layout-1", "panels": []})"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        CopyProgramTo(dir);
        if (c.layout != nullptr) {
            // The layout file is looked for beside the executable, under the executable's name
            // with ".uir".
            QFile f(dir.path() + "/KVORMX12TRGVV11x.uir");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.layout);
        }
        const RunResult r = RunProgramIn(dir.path());
        EXPECT_EQ(r.exitCode, 255) << c.name; // -1 as a process exit status
        // The program must report the failure as exactly one line that names the program.
        EXPECT_EQ(r.stderrText.count('\n'), 1) << c.name << ": " << r.stderrText.toStdString();
        EXPECT_TRUE(r.stderrText.contains("KVORMX12TRGVV11x")) << c.name;
    }
}

TEST(ProgramExit, WrongCommandLineEndsInOneLineBeforeAnyWindow) {
    // Started as the installed command is, through a link named kvormx12, and
    // with no display: a program that went on to its window ends with 255
    // for want of one, not with 64.
    QTemporaryDir dir;
    const QString command = dir.path() + "/kvormx12";
    // Because it is started through the link, the program's own name is kvormx12, and every
    // message below uses that name.
    ASSERT_TRUE(QFile::link(BuildDir() + "/KVORMX12TRGVV11x", command));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three variables are removed, so Qt has no display to connect to and no platform override
    // to use.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(name);
    }
    struct Case {
        QStringList args;
        int exit;
        QByteArray out; // the start of stdout
        QByteArray err; // the start of stderr's one line
    };
    // Every usage error ends its single line with this pointer to --help.
    const QByteArray seeHelp = " (see kvormx12 --help)\n";
    // "-platform" is rejected like any other unknown option. After "--", the following words are
    // taken as arguments, so "--port" becomes an unexpected argument.
    const Case cases[] = {
        {{"--bogus"}, 64, "", "kvormx12: unknown option --bogus" + seeHelp},
        {{"-platform", "offscreen"}, 64, "", "kvormx12: unknown option -platform" + seeHelp},
        {{"--port", "2", "COM3"}, 64, "", "kvormx12: unexpected argument COM3" + seeHelp},
        {{"--", "--port", "2"}, 64, "", "kvormx12: unexpected argument --port" + seeHelp},
        {{"--port", "0"},
         64,
         "",
         "kvormx12: --port takes a port number from 1 to 32, not \"0\"" + seeHelp},
        {{"--device"}, 64, "", "kvormx12: --device needs a value" + seeHelp},
        {{"--version"}, 0, "kvormx12 " MX12_VERSION "\n", ""},
        {{"--help"}, 0, "usage: kvormx12 [--device DEV | --port N]\n", ""},
        {{}, 255, "", "kvormx12: no display found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(command, c.args);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), c.exit);
        const QByteArray out = program.readAllStandardOutput();
        EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
        // Output must be empty exactly when none is expected, so the success cases have to write
        // something and the error cases must write nothing.
        EXPECT_EQ(c.out.isEmpty(), out.isEmpty()) << out.toStdString();
        const QByteArray err = program.readAllStandardError();
        EXPECT_TRUE(err.startsWith(c.err)) << err.toStdString();
        // An error case writes exactly one line, and a success case writes nothing to stderr.
        EXPECT_EQ(err.count('\n'), c.err.isEmpty() ? 0 : 1) << err.toStdString();
    }
}
