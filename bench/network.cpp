// Measures the program on a controller behind a serial device server: the
// simulated controller on a pseudo-terminal, paced as a real 19200-baud line,
// served by ser2net on this machine's loopback, raw and with RFC 2217, each
// with `chardelay: false` and with ser2net's default. For each it prints the
// connection sequence's time, the paced live rate against the line's 26.67
// exchanges/s and against a minimal client straight to the same server in
// the same run, and the turnaround the network adds to that of the program
// on the pseudo-terminal itself, measured first.
//
// The times come from the simulator's frame log, on the controller's side of
// the wire, as in bench_link_live. The main window is shown, so a display is
// needed: bench/run.sh starts Xvfb when there is none.
//
// Exit status: 0 once everything was measured, whatever the verdicts; 1 when
// the set-up failed (no simulator, no ser2net, a run that timed out); 2 for a
// wrong option or no display.

#include <QTimer>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "app/connection.h"
#include "app/startup.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/rs232.h"
#include "platform/toolkit.h"
#include "platform/toolkit_testing.h"
#include "state/globals.h"
#include "window/window_state.h"

#include "bench/link_live/frame_log.h"
#include "bench/link_live/limits.h"
#include "bench/link_live/live_exchanges.h"
#include "bench/link_live/machine.h"
#include "bench/link_live/sim_process.h"
#include "bench/link_live/table.h"
#include "bench/link_live/window.h"
#include "support/net_servers.h"

namespace {

using namespace bench;

// Through ser2net with chardelay off: the share of the line's rate, and of
// the minimal client's, at least.
constexpr double kNetRateTarget = 0.97;
constexpr double kNetReferenceTarget = 0.99;

struct Options {
    double seconds = 12; // each live run
    int repeats = 5;     // connection sequences per server
    std::string sim = MX12_SIM_PATH;
};

const char kUsage[] = R"(Usage: bench_network [options]

Runs the program's connection sequence and paced live runs against mx12sim
behind ser2net on 127.0.0.1 (raw and RFC 2217, with and without chardelay)
and on its pseudo-terminal directly, with a minimal client for each, and
prints each figure with its ratio to its limit. Needs ser2net and a display
(DISPLAY, or QT_QPA_PLATFORM); bench/run.sh starts one under Xvfb.

Options:
  --seconds S    length of each live run in seconds (default 12)
  --repeats N    connection sequences to time per server (default 5)
  --sim PATH     the mx12sim program (default: the one of this build)
  --help         show this text
)";

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        char* end = nullptr;
        if (opt == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (value == nullptr) {
            return false;
        } else if (opt == "--seconds") {
            o.seconds = std::strtod(value, &end);
            if (*end != '\0' || !(o.seconds >= 1 && o.seconds <= 3600)) {
                return false;
            }
        } else if (opt == "--repeats") {
            o.repeats = static_cast<int>(std::strtol(value, &end, 10));
            if (*end != '\0' || o.repeats < 1 || o.repeats > 100) {
                return false;
            }
        } else if (opt == "--sim") {
            o.sim = value;
        } else {
            return false;
        }
        ++i;
    }
    return true;
}

// One way to the controller: its name in the table, ser2net's accepter and
// options (none: the pseudo-terminal itself), and whether the targets apply.
struct Route {
    const char* name;
    const char* accepter;
    std::vector<std::string> options;
    bool judged;
};

struct Measured {
    std::vector<double> connections; // seconds of each sequence
    LiveResult program, reference;
};

// Times CloseCom then InitRS232 on port com, `repeats` times. False when a
// sequence did not end with the firmware text on the status line.
bool MeasureConnections(int repeats, std::vector<double>& times) {
    for (int i = 0; i < repeats; ++i) {
        Settle(0.2);
        mx12::ClosePort(mx12::com);
        const double start = Now();
        mx12::InitRS232(mx12::com);
        times.push_back(Now() - start);
        if (std::string(mx12::szStatus).find("MX12-SIM") == std::string::npos) {
            std::fprintf(stderr, "bench_network: connection sequence %d failed: %s\n", i + 1,
                         mx12::szStatus);
            return false;
        }
    }
    return true;
}

// A paced live run of `seconds`, stopped from inside its event processing.
bool MeasureLive(const SimProcess& sim, double seconds, LiveResult& r) {
    Settle(0.3);
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer,
                       [] { CallCtrlCallback(mx12::panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    const double start = Now();
    const int outcome = CallCtrlCallback(mx12::panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    const double end = Now();
    if (outcome != 0) {
        std::fprintf(stderr, "bench_network: the live run ended by its time-out (%s)\n",
                     mx12::szStatus);
        return false;
    }
    Settle(0.2);
    r.wall = end - start;
    return AnalyseLive(sim.log(), start, end, r);
}

// Takes telnet commands out of what a server sent, counting the line's data
// bytes; no more than a minimal client has to do.
class TelnetCounter {
  public:
    std::size_t Feed(const unsigned char* bytes, std::size_t n) {
        std::size_t data = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char b = bytes[i];
            switch (state_) {
            case 0: // data
                state_ = b == 255 ? 1 : 0;
                data += b != 255;
                break;
            case 1: // after IAC
                state_ = b == 255 ? 0 : b == 250 ? 3 : b >= 251 ? 2 : 0;
                data += b == 255;
                break;
            case 2: // option byte of WILL, WONT, DO, DONT
                state_ = 0;
                break;
            case 3: // inside a sub-negotiation, until IAC SE
                state_ = b == 255 ? 4 : 3;
                break;
            default: // IAC inside a sub-negotiation
                state_ = b == 240 ? 0 : 3;
                break;
            }
        }
        return data;
    }

  private:
    int state_ = 0;
};

// The least a client can do per exchange over TCP: writes the next live
// request the moment an answer's 36 data bytes are in, acknowledging every
// piece at once, with no toolkit, drawing or event loop. Over telnet it asks for binary mode and
// the com-port option first, as the program does, and takes commands out of the data.
bool MeasureReference(const SimProcess& sim, int port, bool telnet, double seconds, LiveResult& r) {
    const int fd = ConnectTcp(port);
    if (fd < 0) {
        std::fprintf(stderr, "bench_network: the minimal client cannot connect to %d\n", port);
        return false;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    TelnetCounter counter;
    unsigned char buffer[512];
    if (telnet) {
        const unsigned char ask[] = {255, 251, 0, 255, 253, 0, 255, 251, 44};
        if (write(fd, ask, sizeof ask) != static_cast<ssize_t>(sizeof ask)) {
            close(fd);
            return false;
        }
        // The negotiation's answers, and nothing else, come now.
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 200) > 0 && read(fd, buffer, sizeof buffer) > 0) {
        }
    }
    ReferenceLine line;
    // As the program does: a server with Nagle's algorithm on sends the rest
    // of an answer once its first piece is acknowledged.
    line.beforeRead = [fd, on] { setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on); };
    if (telnet) {
        line.dataBytes = [&counter](const unsigned char* bytes, std::size_t n) {
            return counter.Feed(bytes, n);
        };
    }
    const bool measured = RunReference(fd, sim, seconds, line, r);
    close(fd);
    return measured;
}

// Everything on one route: the program on port 2 through ser2net, after the
// minimal client on the same server. The pseudo-terminal route (no
// accepter) measures the program on port 1, the device itself.
bool MeasureRoute(const SimProcess& sim, const Route& route, const Options& opt, Measured& m) {
    Ser2net server;
    if (route.accepter != nullptr) {
        std::string error;
        if (!server.Start(sim.path(), route.accepter, route.options, error)) {
            std::fprintf(stderr, "bench_network: %s\n", error.c_str());
            return false;
        }
        if (!MeasureReference(sim, server.Port(), std::string(route.accepter) != "tcp", opt.seconds,
                              m.reference)) {
            return false;
        }
        SetComPortDevice(2, server.Url().c_str());
        mx12::ClosePort(mx12::com);
        mx12::com = 2;
    }
    const bool measured =
        MeasureConnections(opt.repeats, m.connections) && MeasureLive(sim, opt.seconds, m.program);
    mx12::ClosePort(mx12::com);
    return measured;
}

void AddRows(std::vector<Row>& rows, const Route& route, const Measured& m,
             const Measured& direct) {
    const std::string on = std::string(", ") + route.name;
    const double connection = Percentile(m.connections, 0.5);
    rows.push_back({"connection" + on, Format("%.4f s", connection),
                    Format("%.3f s", kConnectMinimum), connection / kConnectMinimum});
    const double target = route.judged ? kNetRateTarget : NAN;
    rows.push_back({"live/s" + on, Format("%.3f", m.program.rate), Format("%.3f", kLineRate),
                    m.program.rate / kLineRate, target, true});
    if (route.accepter == nullptr) {
        rows.push_back({"turnaround median" + on, Format("%.3f ms", m.program.turnMedian * 1e3)});
        return;
    }
    rows.push_back({"minimal client live/s" + on, Format("%.3f", m.reference.rate),
                    Format("%.3f", kLineRate), m.reference.rate / kLineRate});
    rows.push_back({"live/s of the minimal client's" + on, Format("%.3f", m.program.rate),
                    Format("%.3f", m.reference.rate), m.program.rate / m.reference.rate,
                    route.judged ? kNetReferenceTarget : NAN, true});
    rows.push_back({"turnaround added, median" + on,
                    Format("%+.3f ms", (m.program.turnMedian - direct.program.turnMedian) * 1e3)});
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fputs("bench_network: bad option or value (see --help)\n", stderr);
        return 2;
    }
    if (!HaveDisplay("bench_network")) {
        return 2;
    }
    if (!Ser2net::Installed()) {
        std::fputs("bench_network: ser2net is not installed (tools/install-deps.sh)\n", stderr);
        return 1;
    }
    // The simulator starts before the toolkit, so that no Qt thread exists
    // when this process forks.
    char dirTemplate[] = "/tmp/mx12-bench-net.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        std::perror("bench_network: mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    SimProcess sim;
    std::string error;
    if (!sim.Start(opt.sim, true, dir + "/paced.log", error)) {
        std::fprintf(stderr, "bench_network: %s\n", error.c_str());
        return 1;
    }
    setenv("MX12_COM1", sim.path().c_str(), 1);
    if (!StartProgram(argv[0])) {
        return 1;
    }
    std::printf("bench_network: live runs %.0f s, %d connection sequences each; ser2net on "
                "127.0.0.1; load average %s\n",
                opt.seconds, opt.repeats, LoadAverage().c_str());
    std::fflush(stdout);
    SetCtrlVal(mx12::panelHandle, PANEL_RNGGraphSource, 0);
    CallCtrlCallback(mx12::panelHandle, PANEL_RNGGraphSource, EVENT_COMMIT);

    const std::vector<Route> routes = {
        {"pseudo-terminal", nullptr, {}, false},
        {"raw, chardelay false", "tcp", {"chardelay: false"}, true},
        {"raw, chardelay default", "tcp", {}, false},
        {"RFC 2217, chardelay false", "telnet(rfc2217)", {"chardelay: false"}, true},
        {"RFC 2217, chardelay default", "telnet(rfc2217)", {}, false},
    };
    std::vector<Measured> measured(routes.size());
    bool ok = true;
    for (std::size_t i = 0; ok && i < routes.size(); ++i) {
        ok = MeasureRoute(sim, routes[i], opt, measured[i]);
    }
    mx12::ShutDown();
    sim.Stop();
    std::remove(sim.log().c_str());
    rmdir(dir.c_str());
    if (!ok) {
        return 1;
    }
    std::vector<Row> rows;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        AddRows(rows, routes[i], measured[i], measured[0]);
    }
    PrintTable(rows);
    std::printf("\nlimits: %.2f exchanges/s is the line's; the connection's wire minimum is "
                "%.4f s.\nturnaround: from the answer's last byte to the next request's first, "
                "on the controller's side;\n\"added\" is a route's median minus that on the "
                "pseudo-terminal.\n",
                kLineRate, kConnectMinimum);
    for (std::size_t i = 1; i < routes.size(); ++i) {
        const Measured& m = measured[i];
        std::printf("%s: program turnaround median %.3f ms, p99 %.3f ms; minimal client's "
                    "median %.3f ms\n",
                    routes[i].name, m.program.turnMedian * 1e3, m.program.turnP99 * 1e3,
                    m.reference.turnMedian * 1e3);
    }
    std::printf("load average at the end: %s\n", LoadAverage().c_str());
    return 0;
}
