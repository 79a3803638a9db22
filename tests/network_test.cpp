// Controllers behind serial device servers: mx12ctl and the window on
// socket:// and rfc2217:// devices, against ser2net serving the simulated
// controller's pseudo-terminal and against mx12sim listening itself, all on
// 127.0.0.1. Every command over both kinds of URL, a live run, 0xFF bytes
// through RFC 2217 both ways, servers that die, refuse the com-port option,
// refuse the connection, do not exist or hand the line to a newer client.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "sim/net_simulator.h"
#include "sim/pty_simulator.h"
#include "support/ctl_process.h"
#include "support/net_servers.h"
#include "platform/toolkit_qt.h"
#include "support/program_fixture.h"

using namespace mx12;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where the programs of this build are, for those run as processes.
std::string Program(const char* name) {
    return BuildDir().toStdString() + "/" + name;
}

struct Outcome {
    int exit = -1;
    std::string output; // standard output and error together
    double seconds = 0;
};

// Runs mx12ctl on `device` to its end.
Outcome CtlOn(const std::string& device, const std::vector<std::string>& args) {
    QStringList arguments = {"--device", QString::fromStdString(device)};
    for (const std::string& a : args) {
        arguments << QString::fromStdString(a);
    }
    const auto start = Clock::now();
    const CtlOutcome ctl = Ctl(arguments, 20000);
    return {ctl.exit, (ctl.out + ctl.err).toStdString(), SecondsSince(start)};
}

// Reads what `live` prints until its first line of values (a number first),
// at most 5 s; false when none came.
bool LiveValuesCame(ChildProcess& live) {
    for (int i = 0; i < 10; ++i) {
        const std::string line = live.firstLine(5);
        if (line.empty()) {
            return false;
        }
        if (std::isdigit(static_cast<unsigned char>(line[0])) != 0) {
            return true;
        }
    }
    return false;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) {
        n += c == '\n';
    }
    return n;
}

// mx12sim listening on 127.0.0.1, as a program of its own.
class SimServer {
  public:
    // On `port` (0: a free one), with more of mx12sim's options.
    SimServer(bool rfc2217, int port = 0, std::vector<std::string> options = {}) {
        options.insert(options.begin(),
                       {rfc2217 ? "--listen-rfc2217" : "--listen",
                        "127.0.0.1:" + std::to_string(port), "--quiet", "--no-pacing"});
        process_ = std::make_unique<ChildProcess>(Program("mx12sim"), options);
        url_ = process_->firstLine(5);
    }
    const std::string& Url() const { return url_; }
    int Port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }
    void Kill() { process_->stop(SIGKILL); }

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string url_;
};

// A controller behind one of the two servers, raw or RFC 2217: ser2net on
// the simulator's pseudo-terminal, or mx12sim listening itself.
struct ServerSetup {
    const char* name;
    bool ser2net;
    bool rfc2217;
};

const ServerSetup kSetups[] = {
    {"ser2net_raw", true, false},
    {"ser2net_rfc2217", true, true},
    {"mx12sim_raw", false, false},
    {"mx12sim_rfc2217", false, true},
};

std::string SetupName(const ::testing::TestParamInfo<ServerSetup>& info) {
    return info.param.name;
}

class Served {
  public:
    // Starts the server; ser2net with the option lines given, mx12sim with
    // its options.
    bool Start(const ServerSetup& s, const std::vector<std::string>& ser2netOptions = {},
               const std::vector<std::string>& simOptions = {}, int port = 0) {
        setup_ = s;
        if (s.ser2net) {
            if (!pty_) {
                pty_ = std::make_unique<mx12sim::PtySimulator>();
                pty_->setPacing(false);
            }
            ser2net_ = std::make_unique<Ser2net>();
            std::string error;
            if (!ser2net_->Start(pty_->devicePath(), s.rfc2217 ? "telnet(rfc2217)" : "tcp",
                                 ser2netOptions, error, port)) {
                ADD_FAILURE() << error;
                return false;
            }
            url_ = ser2net_->Url();
        } else {
            sim_ = std::make_unique<SimServer>(s.rfc2217, port, simOptions);
            url_ = sim_->Url();
        }
        return !url_.empty();
    }
    // The server dies, as a killed one does.
    void Kill() {
        if (ser2net_) {
            ser2net_->Kill();
        }
        if (sim_) {
            sim_->Kill();
        }
    }
    // The server back on the same port, after Kill. ser2net's device is
    // emptied first: an answer that was on its way when the server died
    // would wait there for the next reader, and a raw server passes it on in
    // front of the next command's own (getting rid of such bytes is the
    // matter of the link's drain at open, tested on a local port).
    bool Restart() {
        if (pty_) {
            const int fd = open(pty_->devicePath().c_str(), O_RDWR | O_NOCTTY);
            tcflush(fd, TCIOFLUSH);
            close(fd);
        }
        const int port = std::stoi(url_.substr(url_.rfind(':') + 1));
        return Start(setup_, {}, {}, port);
    }
    const std::string& Url() const { return url_; }
    int Port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }

  private:
    ServerSetup setup_{};
    std::unique_ptr<mx12sim::PtySimulator> pty_;
    std::unique_ptr<Ser2net> ser2net_;
    std::unique_ptr<SimServer> sim_;
    std::string url_;
};

// --- mx12ctl ---------------------------------------------------------------------------

class NetworkCli : public ::testing::TestWithParam<ServerSetup> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(server_.Start(GetParam()));
    }
    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

    QTemporaryDir dir_;
    Served server_;
};

// A parameter file whose words hold 0xFF bytes (65535, 65280, 255), as the
// window writes it: every such byte crosses RFC 2217 doubled, both ways. The
// channels differ in their own words (1 to 4 and 14); the common ones, which
// the controller keeps once for both, are the same.
std::string FileWithFFBytes() {
    const int common[16] = {0, 0, 0, 0, 0, 65535, 3, 65280, 0, 1, 65535, 255, 65280, 1, 0, 65535};
    const int channels[2][5] = {{65535, 65280, 255, 65535, 255}, {65280, 255, 65535, 65280, 65535}};
    std::string text;
    for (int channel = 0; channel < 2; ++channel) {
        for (int i = 0; i < 16; ++i) {
            const int own = i >= 1 && i <= 4 ? channels[channel][i - 1]
                            : i == 14        ? channels[channel][4]
                            : i == 0         ? channel
                                             : common[i];
            const std::string n = std::to_string(own);
            text += std::string(5 - n.size(), ' ') + n + "\r\n";
        }
    }
    return text;
}

TEST_P(NetworkCli, EveryCommandRunsOverTheNetworkDevice) {
    const std::string url = server_.Url();
    const std::string file = Path("ff.cfg");
    std::ofstream(file, std::ios::binary) << FileWithFFBytes();
    const struct {
        std::vector<std::string> args;
        const char* shows; // in the output
    } commands[] = {
        {{"info"}, "MX12-SIM firmware V1.12"},
        {{"send", "ram", file}, "RAM holds every word of the file"},
        {{"verify", "ram", file}, "RAM holds every word of the file"},
        {{"send", "--no-verify", "eeprom", file}, ""},
        {{"verify", "eeprom", file}, "EEPROM holds every word of the file"},
        {{"get", "eeprom", Path("back.cfg")}, ""},
        {{"teach"}, ""},
        {{"reset"}, ""},
        {{"refresh"}, ""},
        {{"live", "--count", "3"}, "valNORMA"},
        {{"record", "--interval", "0", "--samples", "3", Path("rec.dat")}, ""},
        {{"package", "norm-a", Path("package.csv")}, ""},
    };
    for (const auto& c : commands) {
        const Outcome o = CtlOn(url, c.args);
        EXPECT_EQ(o.exit, 0) << c.args[0] << " on " << url << ":\n" << o.output;
        EXPECT_TRUE(Contains(o.output, c.shows)) << c.args[0] << ":\n" << o.output;
    }
    EXPECT_EQ(FileText(Path("back.cfg")), FileWithFFBytes()) << "0xFF bytes came back whole";
    EXPECT_EQ(Lines(FileText(Path("rec.dat"))), 4) << "header and three samples";
    EXPECT_GT(Lines(FileText(Path("package.csv"))), 128);
}

// The server dies while `live` runs: mx12ctl ends with status 2, saying the
// port is lost with its device, and once the server is back the next
// command connects again.
TEST_P(NetworkCli, AServerDyingMidRunIsLostAndTheNextCommandConnectsAgain) {
    const std::string url = server_.Url();
    ChildProcess live(Program("mx12ctl"), {"--device", url, "live"});
    ASSERT_TRUE(LiveValuesCame(live));
    server_.Kill();
    const int exit = live.waitExit(5);
    const std::string said = live.rest();
    EXPECT_EQ(exit, 2) << said;
    EXPECT_TRUE(Contains(said, url + " lost - the server closed the connection")) << said;
    ASSERT_TRUE(server_.Restart());
    const Outcome next = CtlOn(url, {"info"});
    EXPECT_EQ(next.exit, 0) << next.output;
}

INSTANTIATE_TEST_SUITE_P(Servers, NetworkCli, ::testing::ValuesIn(kSetups), SetupName);

// A newer client that the server hands the line to: mx12ctl says so.
TEST(NetworkCliKick, ANewerClientTakingTheLineEndsTheRunSayingSo) {
    const struct {
        ServerSetup setup;
        std::vector<std::string> ser2netOptions, simOptions;
        const char* says;
    } cases[] = {
        {{"ser2net", true, true},
         {"kickolduser: true"},
         {},
         "the server closed the connection (it stopped, or gave the line to another client)"},
        {{"mx12sim", false, true},
         {},
         {"--kick-old"},
         "the server gave the line to another client"},
    };
    for (const auto& c : cases) {
        Served server;
        ASSERT_TRUE(server.Start(c.setup, c.ser2netOptions, c.simOptions));
        ChildProcess live(Program("mx12ctl"), {"--device", server.Url(), "live"});
        ASSERT_TRUE(LiveValuesCame(live)) << c.setup.name;
        const int newer = ConnectTcp(server.Port());
        EXPECT_EQ(live.waitExit(5), 2) << c.setup.name;
        EXPECT_TRUE(Contains(live.rest(), c.says)) << c.setup.name;
        close(newer);
    }
}

// Failures to reach a device server end with status 2 within 3 s, naming
// the device as given and what went wrong.
TEST(NetworkCliFailures, UnreachableOrRefusingServersFailWithinThreeSeconds) {
    UnansweredPort unanswered;
    const std::unique_ptr<mx12sim::PtySimulator> pty = std::make_unique<mx12sim::PtySimulator>();
    Ser2net telnetOnly;
    std::string error;
    ASSERT_TRUE(telnetOnly.Start(pty->devicePath(), "telnet", {}, error)) << error;
    SimServer refusing(true, 0, {"--server-fault", "refuse"});
    const std::string closed = "127.0.0.1:" + std::to_string(FreeTcpPort());
    const struct {
        std::string device;
        const char* says;
    } cases[] = {
        {"socket://" + closed, "Connection refused"},
        {"rfc2217://" + closed, "Connection refused"},
        {"rfc2217://no-such-host.invalid:4001", "No serial port found"},
        {"socket://127.0.0.1:" + std::to_string(unanswered.port()), "no connection within 2.5 s"},
        {telnetOnly.Url(), "the server refused the com-port option (RFC 2217)"},
        {refusing.Url(), "the server refused the com-port option (RFC 2217)"},
    };
    for (const auto& c : cases) {
        const Outcome o = CtlOn(c.device, {"info"});
        EXPECT_EQ(o.exit, 2) << c.device << ":\n" << o.output;
        EXPECT_LT(o.seconds, 3.0) << c.device;
        EXPECT_TRUE(Contains(o.output, " " + c.device + ": ")) << "named as given: " << o.output;
        EXPECT_TRUE(Contains(o.output, c.says)) << o.output;
    }
    // A device of no known form is a usage error; nothing is opened.
    const Outcome usage = CtlOn("tcp://127.0.0.1:4001", {"info"});
    EXPECT_EQ(usage.exit, 64) << usage.output;
    EXPECT_TRUE(Contains(usage.output, "unknown kind of network device")) << usage.output;
}

// Ctrl-C while a server is still being looked for ends mx12ctl at once, as
// it does every other wait: connecting is no exception.
TEST(NetworkCliFailures, CtrlCWhileConnectingEndsTheCommandAtOnce) {
    UnansweredPort unanswered;
    for (const char* kind : {"socket://", "rfc2217://"}) {
        const std::string device =
            kind + std::string("127.0.0.1:") + std::to_string(unanswered.port());
        ChildProcess ctl(Program("mx12ctl"), {"--device", device, "info"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto signalled = Clock::now();
        ctl.signal(SIGINT);
        EXPECT_EQ(ctl.waitExit(2.0), 130) << device;
        EXPECT_LT(SecondsSince(signalled), 1.0) << device;
        EXPECT_EQ(ctl.rest(), "mx12ctl: interrupted\n") << device;
    }
}

// --- the window ------------------------------------------------------------------------

class NetworkWindow : public ProgramTest, public ::testing::WithParamInterface<ServerSetup> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start(GetParam()));
        StartProgram(server_.Url());
    }

    // Runs live for `seconds`, pressing Stop from inside the run.
    void RunFor(double seconds) {
        QTimer::singleShot(static_cast<int>(seconds * 1000),
                           [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
        CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    }

    Served server_;
};

TEST_P(NetworkWindow, ConnectsAndRunsLiveThroughTheServer) {
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "MX12-SIM firmware V1.12")
        << "the connection sequence ran to its end";
    RunFor(0.5);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok!");
    EXPECT_GT(CtrlValue(panelHandle, PANEL_NUMvalNORMA), 0) << "live values came";
}

TEST_P(NetworkWindow, AServerGoingAwayDuringARunIsLostAndRunConnectsAgain) {
    QTimer::singleShot(300, [this] { server_.Kill(); });
    CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    const std::string lost = CtrlText(panelHandle, PANEL_STATUS);
    EXPECT_EQ(lost.rfind("COM1 (" + server_.Url() + ") lost - the server closed the connection", 0),
              0u)
        << lost;
    EXPECT_TRUE(Contains(lost, "; the next command connects again!")) << lost;
    CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT);

    // Back: Run connects to what is there, as at start-up, then runs.
    ASSERT_TRUE(server_.Restart());
    CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "MX12-SIM firmware V1.12");
    RunFor(0.5);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok!");
}

INSTANTIATE_TEST_SUITE_P(Servers, NetworkWindow, ::testing::ValuesIn(kSetups), SetupName);

// The port selector's "Network device..." entry, answered in the real dialog.
class NetworkEntry : public ProgramTest {
  protected:
    void SetUp() override {
        mx12sim::NetSimulator::Options o;
        o.rfc2217 = true;
        server_ = std::make_unique<mx12sim::NetSimulator>(o);
        server_->setPacing(false);
        StartProgram();
    }

    // Picks the entry as the operator does, in the real port selector.
    // `answer` fills in the dialog once it shows, and says whether to press
    // OK.
    void PickNetworkEntry(const std::function<bool(QDialog&)>& answer) {
        dialogs_ = 0;
        QTimer::singleShot(100, [this, answer] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << "the dialog is shown";
            ++dialogs_;
            if (answer(*dialog)) {
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            } else {
                dialog->reject();
            }
        });
        // The list is renewed as it opens; the entry is its last.
        auto* ring = qobject_cast<QComboBox*>(ControlWidget(panelHandle, PANEL_DropDCom));
        ring->showPopup();
        ring->hidePopup();
        const int last = ring->count() - 1;
        ASSERT_EQ(ring->itemText(last).toStdString(), "Network device...");
        ring->setCurrentIndex(last);
        emit ring->activated(last);
    }

    int dialogs_ = 0;
    std::unique_ptr<mx12sim::NetSimulator> server_;
};

TEST_F(NetworkEntry, AsksForTheServerOnceAndConnectsOnANewPort) {
    PickNetworkEntry([this](QDialog& d) {
        auto* ok = d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        d.findChild<QLineEdit*>("NetHost")->setText("");
        EXPECT_FALSE(ok->isEnabled()) << "no host, no OK";
        d.findChild<QLineEdit*>("NetHost")->setText("cab 3");
        EXPECT_FALSE(ok->isEnabled()) << "no host name";
        d.findChild<QLineEdit*>("NetHost")->setText("127.0.0.1");
        d.findChild<QSpinBox*>("NetPort")->setValue(server_->port());
        d.findChild<QComboBox*>("NetKind")->setCurrentIndex(0); // RFC 2217
        EXPECT_TRUE(ok->isEnabled());
        return true;
    });
    EXPECT_EQ(dialogs_, 1) << "one pick, one dialog";
    EXPECT_EQ(com, MAX_COM_PORT) << "the highest free port stands for the server";
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_DropDCom), MAX_COM_PORT);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "MX12-SIM firmware V1.12");
    char device[MAX_PATHNAME_LEN] = "";
    PortDevice(com, device, sizeof device);
    EXPECT_EQ(std::string(device), server_->url());
    EXPECT_EQ(server_->connections(), 1) << "connected once";

    // Listed from now on with the ports, as there (whether a server answers
    // shows only when connecting), right before the entry itself.
    auto* ring = qobject_cast<QComboBox*>(ControlWidget(panelHandle, PANEL_DropDCom));
    const int listed = ring->findData(MAX_COM_PORT);
    ASSERT_GE(listed, 0);
    EXPECT_EQ(ring->itemText(listed).toStdString(), "COM32  " + server_->url());
    EXPECT_TRUE(ring->model()->flags(ring->model()->index(listed, 0)) & Qt::ItemIsEnabled);

    // The same server again keeps its port; Cancel changes nothing.
    PickNetworkEntry([](QDialog&) { return true; });
    EXPECT_EQ(com, MAX_COM_PORT) << "the dialog proposes what was chosen last";
    const int connections = server_->connections();
    PickNetworkEntry([](QDialog&) { return false; });
    EXPECT_EQ(com, MAX_COM_PORT);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_DropDCom), MAX_COM_PORT);
    EXPECT_EQ(server_->connections(), connections) << "cancelled: no new connection";
}

TEST_F(NetworkEntry, ANumberedPortOnTheNetworkIsOfferedNeverAbsent) {
    setenv("MX12_COM2", "socket://127.0.0.1:9", 1);
    auto* ring = qobject_cast<QComboBox*>(ControlWidget(panelHandle, PANEL_DropDCom));
    ring->showPopup();
    ring->hidePopup();
    unsetenv("MX12_COM2");
    const int listed = ring->findData(2);
    ASSERT_GE(listed, 0);
    EXPECT_EQ(ring->itemText(listed).toStdString(), "COM2  socket://127.0.0.1:9");
    EXPECT_TRUE(ring->model()->flags(ring->model()->index(listed, 0)) & Qt::ItemIsEnabled);
    EXPECT_EQ(listed, 0) << "first, with the ports that are there";
}

TEST_F(NetworkEntry, AServerThatCannotBeReachedIsNamedOnTheStatusLine) {
    const int closed = FreeTcpPort();
    const auto start = Clock::now();
    PickNetworkEntry([closed](QDialog& d) {
        d.findChild<QLineEdit*>("NetHost")->setText("127.0.0.1");
        d.findChild<QSpinBox*>("NetPort")->setValue(closed);
        d.findChild<QComboBox*>("NetKind")->setCurrentIndex(1); // raw TCP
        return true;
    });
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "Cannot open port socket://127.0.0.1:" + std::to_string(closed) +
                  ": Connection refused");
}

} // namespace
