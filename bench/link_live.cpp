// Measures the device link and the live run against the simulated controller
// and prints each figure with its ratio to its limit: the connection
// sequence, the live run at the pace of a real 19200-baud line (exchange rate,
// the program's turnaround, CPU, resident memory) and the live run without
// pacing.
//
// The controller runs as three mx12sim processes (one paced, one not, and a
// paced one for a minimal reference client that shows what this machine
// allows at all), so the CPU time of this process is the program's alone, and
// their frame logs give the times on the controller's side of the wire. The main window is shown
// as the operator sees it, so a display is needed: bench/run.sh starts Xvfb
// when there is none.
//
// Exit status: 0 once everything was measured, whatever the verdicts; 1 when
// the set-up failed (no simulator, no connection, a run that timed out); 2 for
// a wrong option or no display.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "app/connection.h"
#include "app/startup.h"
#include "link/com232.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/rs232.h"
#include "platform/toolkit.h"
#include "rarer/histories.h"
#include "rarer/live_loop.h"
#include "rarer/strip_chart.h"
#include "state/globals.h"
#include "state/para_record.h"

namespace {

// The line: a 36-byte frame of 10-bit characters at 19200 baud.
constexpr double kFrameSeconds = mx12::FRAME_LEN * 10.0 / 19200.0; // 18.75 ms
constexpr double kExchangeSeconds = 2 * kFrameSeconds;             // request and answer
constexpr double kLineRate = 1.0 / kExchangeSeconds;               // 26.67 per second
// Connection sequence: line check, two parameter reads, firmware text, and
// the pause the line check makes before reading its answer.
constexpr double kConnectMinimum = 4 * kExchangeSeconds + mx12::DIRECT_READ_PAUSE;

constexpr double kConnectTarget = 1.05; // ratio to kConnectMinimum, at most
constexpr double kRateTarget = 0.995;   // ratio to kLineRate, at least
constexpr double kCpuLimit = 0.05;      // CPU seconds per wall second
// The turnaround that still allows kRateTarget of the line rate.
constexpr double kTurnaroundLimit = kExchangeSeconds * (1.0 / kRateTarget - 1.0);
// Growth of the resident memory from the end of the first minute to the end
// of a long run: a leak of 64 bytes per exchange reaches it within ten
// minutes, while the allocator's own ups and downs stay well below it.
constexpr double kGrowthLimitKiB = 1024;
// A turnaround or a simulator delay longer than this counts as a stall.
constexpr double kStall = 0.005;

struct Options {
    double seconds = 12; // each live run; the paced one unless minutes is set
    double minutes = 0;  // length of the paced run in minutes; 0: seconds
    int repeats = 5;     // connection sequences
    std::string sim = MX12_SIM_PATH;
    bool keepLogs = false;
};

const char kUsage[] = R"(Usage: bench_link_live [options]

Runs the program's connection sequence and live runs against mx12sim and
prints each figure with its ratio to its limit. Needs a display (DISPLAY, or
QT_QPA_PLATFORM); bench/run.sh starts one under Xvfb.

Options:
  --seconds S    length of each live run in seconds (default 12)
  --minutes M    make the paced live run M minutes long (memory growth check)
  --repeats N    connection sequences to time (default 5; the median counts)
  --sim PATH     the mx12sim program (default: the one of this build)
  --keep-logs    keep the simulators' frame logs and print where they are
  --help         show this text
)";

// Seconds of the steady clock, the time base of mx12sim's frame log too, so
// that times taken here and there compare.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Resident memory of this process in KiB, or -1.
double ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr);
        }
    }
    return -1;
}

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double CpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

rusage Usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u;
}

// --- the simulated controller as a process of its own ----------------------------

class SimProcess {
  public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { Stop(); }

    // Starts mx12sim and reads the path of its pseudo-terminal. False (with
    // error set) when it does not start or print the path within 5 s.
    bool Start(const std::string& program, bool pacing, const std::string& logPath,
               std::string& error) {
        log_ = logPath;
        int out[2];
        if (pipe(out) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        pid_ = fork();
        if (pid_ < 0) {
            error = std::string("fork: ") + std::strerror(errno);
            close(out[0]);
            close(out[1]);
            return false;
        }
        if (pid_ == 0) {
            // Ends with this process, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<const char*> args = {program.c_str(),
                                             "--quiet",
                                             "--log",
                                             logPath.c_str(),
                                             pacing ? "--pacing" : "--no-pacing",
                                             nullptr};
            execv(program.c_str(), const_cast<char* const*>(args.data()));
            std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        const double deadline = Now() + 5.0;
        while (line.find('\n') == std::string::npos && Now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            line.append(buf, static_cast<std::size_t>(n));
        }
        close(out[0]);
        const std::size_t end = line.find('\n');
        if (end == std::string::npos || end == 0) {
            error = "mx12sim (" + program + ") did not print its pseudo-terminal";
            return false;
        }
        path_ = line.substr(0, end);
        return true;
    }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    const std::string& path() const { return path_; }
    const std::string& log() const { return log_; }

  private:
    pid_t pid_ = -1;
    std::string path_;
    std::string log_;
};

// One line of mx12sim's frame log.
struct Frame {
    double firstByte = -1, complete = -1, answerFirst = -1, answerLast = -1;
    std::size_t answerBytes = 0, written = 0;
    int order = 0;
    bool Answered() const { return answerBytes > 0 && written == answerBytes; }
};

double ParseTime(const std::string& field) {
    return field == "-" ? -1 : std::strtod(field.c_str(), nullptr);
}

std::vector<Frame> ReadLog(const std::string& path) {
    std::vector<Frame> frames;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string f[7];
        for (std::string& field : f) {
            std::getline(fields, field, '\t');
        }
        Frame r;
        r.firstByte = ParseTime(f[0]);
        r.complete = ParseTime(f[1]);
        r.answerFirst = ParseTime(f[2]);
        r.answerLast = ParseTime(f[3]);
        r.answerBytes = std::strtoul(f[4].c_str(), nullptr, 10);
        r.written = std::strtoul(f[5].c_str(), nullptr, 10);
        r.order = std::atoi(f[6].c_str());
        frames.push_back(r);
    }
    return frames;
}

// Frames whose first byte came within [from, to].
std::vector<Frame> FramesBetween(const std::vector<Frame>& log, double from, double to) {
    std::vector<Frame> picked;
    for (const Frame& r : log) {
        if (r.firstByte >= from && r.firstByte <= to) {
            picked.push_back(r);
        }
    }
    return picked;
}

// Nearest-rank percentile (p in 0..1) of a non-empty set.
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// --- the table ---------------------------------------------------------------------

// A figure, its limit and the ratio of the two; target bounds the ratio.
struct Row {
    std::string figure;
    std::string measured;
    std::string limit = "no limit";
    double ratio = NAN;
    double target = NAN; // NAN: no target
    bool atLeast = false;
};

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void PrintTable(const std::vector<Row>& rows) {
    std::printf("\n%-38s %11s %11s %7s %8s  %s\n", "figure", "measured", "limit", "ratio", "target",
                "verdict");
    for (const Row& r : rows) {
        std::string target = "-";
        std::string verdict = "-";
        if (!std::isnan(r.target)) {
            target = Format(r.atLeast ? ">= %.3g" : "<= %.3g", r.target);
            const bool met = r.atLeast ? r.ratio >= r.target : r.ratio <= r.target;
            verdict = met ? "ok" : "NOT MET";
        }
        std::printf("%-38s %11s %11s %7s %8s  %s\n", r.figure.c_str(), r.measured.c_str(),
                    r.limit.c_str(), std::isnan(r.ratio) ? "-" : Format("%.3f", r.ratio).c_str(),
                    target.c_str(), verdict.c_str());
    }
}

// --- the measurements --------------------------------------------------------------

// Lets the window settle (mapped, painted, pending work done).
void Settle(double seconds) {
    const double end = Now() + seconds;
    while (Now() < end) {
        ProcessSystemEvents();
    }
}

// Times CloseCom then InitRS232 on the paced simulator; false when a
// sequence did not make its four answered exchanges.
bool MeasureConnection(const SimProcess& sim, int repeats, std::vector<double>& times,
                       std::vector<double>& gaps) {
    for (int i = 0; i < repeats; ++i) {
        Settle(0.2);
        CloseCom(mx12::com);
        const double start = Now();
        mx12::InitRS232(mx12::com);
        const double end = Now();
        times.push_back(end - start);
        Settle(0.1); // the log line of the last answer is written once it is sent
        const std::vector<Frame> frames = FramesBetween(ReadLog(sim.log()), start, end);
        const bool complete =
            frames.size() == 4 &&
            std::all_of(frames.begin(), frames.end(), [](const Frame& f) { return f.Answered(); });
        if (!complete) {
            std::fprintf(stderr,
                         "bench_link_live: connection sequence %d made %zu exchanges, not 4 "
                         "answered ones (status: %s)\n",
                         i + 1, frames.size(), mx12::szStatus);
            return false;
        }
        for (std::size_t k = 1; k < frames.size(); ++k) {
            gaps.push_back(frames[k].firstByte - frames[k - 1].answerLast);
        }
    }
    return true;
}

// Counts paint events: of the chart the runs show, and of every widget.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* chart) : chart_(chart) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;
    long chart = 0;
    long widgets = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++widgets;
            chart += watched == chart_;
        }
        return false;
    }

  private:
    QObject* chart_;
};

QWidget* WidgetNamed(const char* name) {
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() == QLatin1String(name)) {
            return w;
        }
    }
    return nullptr;
}

struct LiveResult {
    double wall = 0;    // seconds from pressing Run to the end of its callback
    double cpu = 0;     // CPU seconds of this process meanwhile
    double wakeups = 0; // voluntary context switches per second
    std::size_t exchanges = 0;
    double rate = 0;       // exchanges per second, between the first and last request
    double turnMedian = 0; // seconds
    double turnP99 = 0;
    double turnMax = 0;
    double turnMean = 0;
    // How late the simulator wrote the last byte of an answer, against the
    // line's timing (paced only): its own scheduling, not the program's.
    double simLateMedian = 0, simLateMax = 0;
    // The rate over the exchanges in which neither side stalled for more
    // than kStall, and how many did: separates the machine's stalls from the
    // program's steady pace.
    double steadyRate = 0;
    std::size_t stalled = 0;
    double rssStart = -1, rssMinute = -1, rssEnd = -1; // KiB
    std::vector<double> rssByMinute;
    long chartPaints = 0, widgetPaints = 0;
};

// Exchange rate, turnarounds, the simulator's lateness and stalls of the live
// exchanges that the simulator logged between start and end. False when there
// are too few to measure.
bool AnalyseLive(const SimProcess& sim, double start, double end, LiveResult& r) {
    std::vector<Frame> live;
    for (const Frame& f : FramesBetween(ReadLog(sim.log()), start, end)) {
        if (f.order == mx12::ORD_LIVE) {
            live.push_back(f);
        }
    }
    std::vector<double> turnarounds;
    for (std::size_t i = 1; i < live.size(); ++i) {
        if (live[i - 1].Answered()) {
            turnarounds.push_back(live[i].firstByte - live[i - 1].answerLast);
        }
    }
    r.exchanges = live.size();
    if (turnarounds.size() < 10) {
        std::fprintf(stderr, "bench_link_live: only %zu live exchanges in %.1f s\n", live.size(),
                     end - start);
        return false;
    }
    r.rate =
        static_cast<double>(live.size() - 1) / (live.back().firstByte - live.front().firstByte);
    r.turnMedian = Percentile(turnarounds, 0.5);
    r.turnP99 = Percentile(turnarounds, 0.99);
    r.turnMax = Percentile(turnarounds, 1.0);
    double sum = 0;
    for (double t : turnarounds) {
        sum += t;
    }
    r.turnMean = sum / static_cast<double>(turnarounds.size());
    std::vector<double> late;
    for (const Frame& f : live) {
        if (f.Answered()) {
            late.push_back(f.answerLast - f.complete - kFrameSeconds);
        }
    }
    r.simLateMedian = Percentile(late, 0.5);
    r.simLateMax = Percentile(late, 1.0);
    double steadySeconds = 0;
    std::size_t steady = 0;
    for (std::size_t i = 1; i < live.size(); ++i) {
        const Frame& before = live[i - 1];
        const bool stall = !before.Answered() || live[i].firstByte - before.answerLast > kStall ||
                           before.answerLast - before.complete - kFrameSeconds > kStall;
        if (stall) {
            ++r.stalled;
        } else {
            ++steady;
            steadySeconds += live[i].firstByte - before.firstByte;
        }
    }
    r.steadyRate = steady > 0 ? static_cast<double>(steady) / steadySeconds : 0;
    return true;
}

// What this machine allows at all: a minimal client that writes the next live
// request the moment an answer is complete (woken once per answer), with no
// toolkit, drawing or event loop, against a paced simulator of its own. Its
// rate is the best any program can reach here, so the program's is judged
// against it too.
bool MeasureReference(const SimProcess& sim, double seconds, LiveResult& r) {
    const int fd = open(sim.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "bench_link_live: %s: %s\n", sim.path().c_str(), std::strerror(errno));
        return false;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = mx12::FRAME_LEN;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    const unsigned char request[mx12::FRAME_LEN] = {0x00, 0x55, 0x00, mx12::ORD_LIVE};
    const double start = Now();
    bool ok = true;
    while (ok && Now() - start < seconds) {
        ok = write(fd, request, sizeof request) == static_cast<ssize_t>(sizeof request);
        std::size_t got = 0;
        while (ok && got < sizeof request) {
            pollfd p{fd, POLLIN, 0};
            unsigned char answer[64];
            const ssize_t n = poll(&p, 1, 2000) > 0 ? read(fd, answer, sizeof answer) : -1;
            ok = n > 0 || (n < 0 && errno == EAGAIN);
            got += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }
    const double end = Now();
    close(fd);
    if (!ok) {
        std::fputs("bench_link_live: the reference client got no answer\n", stderr);
        return false;
    }
    const timespec logged{0, 200000000}; // the log line of the last answer follows it
    nanosleep(&logged, nullptr);
    r.wall = end - start;
    return AnalyseLive(sim, start, end, r);
}

// One live run of `seconds` on the graph source shown, stopped by Stop from
// inside the run's event processing. False when the run timed out or made
// too few exchanges to measure.
bool MeasureLive(const SimProcess& sim, double seconds, LiveResult& r) {
    Settle(0.3);
    r.rssStart = ResidentKiB();
    QTimer minutes;
    minutes.setInterval(60000);
    QObject::connect(&minutes, &QTimer::timeout, [&r] { r.rssByMinute.push_back(ResidentKiB()); });
    minutes.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer,
                       [] { CallCtrlCallback(mx12::panelHandle, PANEL_BTNStop, EVENT_COMMIT); });

    PaintCounter paints(WidgetNamed("STRIPNorm"));
    const rusage before = Usage();
    const double start = Now();
    const int outcome = CallCtrlCallback(mx12::panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    const double end = Now();
    const rusage after = Usage();
    r.chartPaints = paints.chart;
    r.widgetPaints = paints.widgets;
    minutes.stop();
    r.rssEnd = ResidentKiB();
    if (!r.rssByMinute.empty()) {
        r.rssMinute = r.rssByMinute.front();
    }
    r.wall = end - start;
    r.cpu = CpuSeconds(after) - CpuSeconds(before);
    r.wakeups = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / r.wall;
    if (outcome != 0) {
        std::fprintf(stderr, "bench_link_live: the live run ended by its time-out (status: %s)\n",
                     mx12::szStatus);
        return false;
    }

    Settle(0.2);
    return AnalyseLive(sim, start, end, r);
}

// CPU of the polling loop alone: ProcessSystemEvents called over and over
// with nothing arriving, as a run waits between answers. Seconds per second,
// and voluntary context switches (wake-ups) per second.
struct Polling {
    double cpu = 0;
    double wakeups = 0;
};

Polling MeasureIdlePolling(double seconds) {
    Settle(0.2);
    const rusage before = Usage();
    const double start = Now();
    while (Now() - start < seconds) {
        ProcessSystemEvents();
    }
    const double wall = Now() - start;
    const rusage after = Usage();
    return {(CpuSeconds(after) - CpuSeconds(before)) / wall,
            static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / wall};
}

// How punctually this machine wakes a sleeping process: 2 ms sleeps for the
// given time. Late wake-ups hit the program and the simulator alike, so they
// tell how much of a run's stalls the machine itself makes.
struct Wakeups {
    double median = 0, max = 0;
    int over5 = 0;
};

Wakeups MeasureWakeups(double seconds) {
    std::vector<double> late;
    const double end = Now() + seconds;
    while (Now() < end) {
        const double before = Now();
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
        late.push_back(Now() - before - 0.002);
    }
    Wakeups w;
    w.median = Percentile(late, 0.5);
    w.max = Percentile(late, 1.0);
    w.over5 = static_cast<int>(
        std::count_if(late.begin(), late.end(), [](double t) { return t > 0.005; }));
    return w;
}

// The work of one live answer, measured apart from the line on the chart the
// runs showed (CPU seconds of this thread, averaged): the history and display
// update that the program does before its next request, the displays' share
// of it, and the drawing that follows in event processing. The rounds come
// one exchange time apart, as answers do: with the caches gone cold in
// between, the same work costs two to three times what it costs back to back.
struct WorkSplit {
    double update = 0;
    double displays = 0;
    double drawing = 0;
};

WorkSplit MeasureWorkSplit(int rounds) {
    WorkSplit w;
    Settle(0.2);
    double roundStart = Now();
    for (int i = 0; i < rounds; ++i) {
        // New values each round, as live answers bring them.
        for (int k = 0; k < 14; ++k) {
            mx12::pp[k] = static_cast<std::uint16_t>(100 + (i * 7 + k * 13) % 800);
        }
        const double pause = kExchangeSeconds - (Now() - roundStart);
        if (pause > 0) {
            const timespec t{0, static_cast<long>(pause * 1e9)};
            nanosleep(&t, nullptr);
        }
        roundStart = Now();
        const double t0 = ThreadCpu();
        mx12::PlotNORMValues(mx12::arrayNORM);
        const double t1 = ThreadCpu();
        // The queued replot, then the repaint it asks for.
        for (int pass = 0; pass < 3; ++pass) {
            QApplication::processEvents();
        }
        const double t2 = ThreadCpu();
        mx12::SetPanelDATA();
        const double t3 = ThreadCpu();
        for (int pass = 0; pass < 3; ++pass) {
            QApplication::processEvents();
        }
        w.update += t1 - t0;
        w.drawing += t2 - t1;
        w.displays += t3 - t2;
    }
    w.update /= rounds;
    w.drawing /= rounds;
    w.displays /= rounds;
    return w;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        char* end = nullptr;
        if (opt == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (opt == "--keep-logs") {
            o.keepLogs = true;
            continue;
        } else if (value == nullptr) {
            return false;
        } else if (opt == "--seconds") {
            o.seconds = std::strtod(value, &end);
            if (*end != '\0' || !(o.seconds >= 1 && o.seconds <= 86400)) {
                return false;
            }
        } else if (opt == "--minutes") {
            o.minutes = std::strtod(value, &end);
            if (*end != '\0' || !(o.minutes > 0 && o.minutes <= 1440)) {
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

void AddLiveRows(std::vector<Row>& rows, const char* name, const LiveResult& r, bool paced) {
    const std::string suffix = std::string(", ") + name;
    if (paced) {
        rows.push_back({"live exchanges/s" + suffix, Format("%.3f", r.rate),
                        Format("%.3f", kLineRate), r.rate / kLineRate, kRateTarget, true});
        rows.push_back({"turnaround median" + suffix, Format("%.3f ms", r.turnMedian * 1e3),
                        Format("%.3f ms", kTurnaroundLimit * 1e3), r.turnMedian / kTurnaroundLimit,
                        1.0});
    } else {
        rows.push_back({"live exchanges/s" + suffix, Format("%.1f", r.rate)});
        rows.push_back({"turnaround median" + suffix, Format("%.3f ms", r.turnMedian * 1e3)});
    }
    rows.push_back({"turnaround p99" + suffix, Format("%.3f ms", r.turnP99 * 1e3)});
}

void AddMemoryRows(std::vector<Row>& rows, const LiveResult& r) {
    const auto mib = [](double kib) { return Format("%.1f MiB", kib / 1024); };
    rows.push_back({"RSS at start of paced run", mib(r.rssStart)});
    if (r.rssMinute >= 0) {
        rows.push_back({"RSS after its first minute", mib(r.rssMinute)});
    }
    rows.push_back({"RSS at end of paced run", mib(r.rssEnd)});
    rows.push_back({"RSS growth, start to end", Format("%+.0f KiB", r.rssEnd - r.rssStart)});
    // The first minute holds the warm-up (caches, pixmaps); growth after it is
    // judged only when at least another minute follows.
    if (r.rssMinute >= 0 && r.wall >= 120) {
        const double growth = r.rssEnd - r.rssMinute;
        rows.push_back({"RSS growth, first minute to end", Format("%+.0f KiB", growth),
                        Format("%.0f KiB", kGrowthLimitKiB), growth / kGrowthLimitKiB, 1.0});
    }
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    return Format("%.2f ", one) + Format("%.2f ", five) + Format("%.2f", fifteen);
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fputs("bench_link_live: bad option or value (see --help)\n", stderr);
        return 2;
    }
    const char* display = std::getenv("DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((display == nullptr || *display == '\0') && (platform == nullptr || *platform == '\0')) {
        std::fputs("bench_link_live: no display. The benchmark shows the main window: run it "
                   "under\n  xvfb-run -a -s \"-screen 0 1280x1024x24\" bench_link_live ...\nor "
                   "use bench/run.sh, which starts Xvfb itself.\n",
                   stderr);
        return 2;
    }
    const double pacedSeconds = opt.minutes > 0 ? opt.minutes * 60 : opt.seconds;

    // The simulators start before the toolkit, so that no Qt thread exists
    // when this process forks.
    char dirTemplate[] = "/tmp/mx12-bench.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        std::perror("bench_link_live: mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    SimProcess paced, unpaced, reference;
    std::string error;
    if (!paced.Start(opt.sim, true, dir + "/paced.log", error) ||
        !unpaced.Start(opt.sim, false, dir + "/unpaced.log", error) ||
        !reference.Start(opt.sim, true, dir + "/reference.log", error)) {
        std::fprintf(stderr, "bench_link_live: %s\n", error.c_str());
        return 1;
    }
    setenv("MX12_COM1", paced.path().c_str(), 1);
    setenv("MX12_COM2", unpaced.path().c_str(), 1);

    static int toolkitArgc = 1;
    static char* toolkitArgv[] = {argv[0], nullptr};
    if (InitToolkit(toolkitArgc, toolkitArgv) == 0) {
        std::fputs("bench_link_live: the display cannot be opened\n", stderr);
        return 1;
    }
    if (mx12::StartUp() < 0) {
        return 1;
    }
    Settle(0.5);
    int visible = 0;
    GetPanelAttribute(mx12::panelHandle, PanelAttr::Visible, visible);
    std::printf("bench_link_live: platform %s, main window %s; paced run %.0f s, unpaced %.0f s; "
                "load average %s\n",
                platform != nullptr && *platform != '\0' ? platform : "default (xcb)",
                visible ? "shown" : "NOT shown", pacedSeconds, opt.seconds, LoadAverage().c_str());
    std::fflush(stdout);

    int status = 0;
    std::vector<Row> rows;
    std::vector<double> connect, connectGaps;
    LiveResult pacedRun, unpacedRun, referenceRun;
    WorkSplit work;
    Polling polling;
    const Wakeups wakeups = MeasureWakeups(2.0);
    // Graph source 0: the normalised chart of channel A.
    SetCtrlVal(mx12::panelHandle, PANEL_RNGGraphSource, 0);
    CallCtrlCallback(mx12::panelHandle, PANEL_RNGGraphSource, EVENT_COMMIT);

    if (!MeasureConnection(paced, opt.repeats, connect, connectGaps) ||
        !MeasureReference(reference, opt.seconds, referenceRun) ||
        !MeasureLive(paced, pacedSeconds, pacedRun)) {
        status = 1;
    } else {
        CloseCom(mx12::com);
        mx12::com = 2;
        const double start = Now();
        mx12::InitRS232(mx12::com);
        Settle(0.1);
        const std::vector<Frame> frames = FramesBetween(ReadLog(unpaced.log()), start, Now());
        if (std::count_if(frames.begin(), frames.end(),
                          [](const Frame& f) { return f.Answered(); }) < 4) {
            std::fprintf(stderr, "bench_link_live: no connection to the unpaced simulator (%s)\n",
                         mx12::szStatus);
            status = 1;
        } else if (!MeasureLive(unpaced, opt.seconds, unpacedRun)) {
            status = 1;
        } else {
            work = MeasureWorkSplit(100);
            polling = MeasureIdlePolling(3.0);
        }
    }
    mx12::ShutDown();
    paced.Stop();
    unpaced.Stop();
    reference.Stop();
    if (opt.keepLogs) {
        std::printf("frame logs kept in %s\n", dir.c_str());
    } else {
        std::remove(paced.log().c_str());
        std::remove(unpaced.log().c_str());
        std::remove(reference.log().c_str());
        rmdir(dir.c_str());
    }
    if (status != 0) {
        return status;
    }

    const double connectMedian = Percentile(connect, 0.5);
    rows.push_back({"connection sequence, median of " + std::to_string(connect.size()),
                    Format("%.4f s", connectMedian), Format("%.3f s", kConnectMinimum),
                    connectMedian / kConnectMinimum, kConnectTarget});
    AddLiveRows(rows, "paced", pacedRun, true);
    rows.push_back({"reference client exchanges/s, paced", Format("%.3f", referenceRun.rate),
                    Format("%.3f", kLineRate), referenceRun.rate / kLineRate});
    rows.push_back({"program's rate, paced, of the reference's", Format("%.3f", pacedRun.rate),
                    Format("%.3f", referenceRun.rate), pacedRun.rate / referenceRun.rate});
    rows.push_back(
        {"reference client turnaround median", Format("%.3f ms", referenceRun.turnMedian * 1e3),
         Format("%.3f ms", kTurnaroundLimit * 1e3), referenceRun.turnMedian / kTurnaroundLimit});
    const double cpu = pacedRun.cpu / pacedRun.wall;
    rows.push_back({"program CPU s/s, paced live run", Format("%.4f", cpu),
                    Format("%.3f", kCpuLimit), cpu / kCpuLimit, 1.0});
    AddLiveRows(rows, "no pacing", unpacedRun, false);
    AddMemoryRows(rows, pacedRun);
    PrintTable(rows);

    std::printf(
        "\nlimits: %.2f exchanges/s is the line's (36-byte frames at 19200 baud, "
        "%.1f ms\nper exchange); the connection's wire minimum is four exchanges and the "
        "%.2f s pause\n(the pause overlaps the line check's own exchange, so the sequence can\n"
        "take as little as %.4f s); the turnaround limit keeps %.3f of the line rate.\n",
        kLineRate, kExchangeSeconds * 1e3, mx12::DIRECT_READ_PAUSE,
        3 * kExchangeSeconds + mx12::DIRECT_READ_PAUSE, kRateTarget);
    std::string each;
    for (double t : connect) {
        each += Format(" %.4f", t);
    }
    std::printf("connection sequences (s):%s; gaps between their exchanges: median %.3f ms\n",
                each.c_str(), Percentile(connectGaps, 0.5) * 1e3);
    for (const LiveResult* run : {&pacedRun, &unpacedRun}) {
        std::printf("%s run: %zu exchanges in %.2f s; turnaround mean %.3f ms, max %.3f ms; "
                    "CPU %.3f s;\n  %.0f voluntary context switches/s; %ld chart and %ld widget "
                    "paints\n",
                    run == &pacedRun ? "paced" : "unpaced", run->exchanges, run->wall,
                    run->turnMean * 1e3, run->turnMax * 1e3, run->cpu, run->wakeups,
                    run->chartPaints, run->widgetPaints);
    }
    std::printf("simulator's lateness on the paced answers' last byte: median %.3f ms, max "
                "%.3f ms\n",
                pacedRun.simLateMedian * 1e3, pacedRun.simLateMax * 1e3);
    std::printf("reference client (%.0f s): %zu exchanges; turnaround mean %.3f ms, p99 %.3f ms; "
                "simulator's lateness median %.3f ms;\n  %zu exchanges with a stall, the others "
                "at %.3f/s (%.3f of the line)\n",
                referenceRun.wall, referenceRun.exchanges, referenceRun.turnMean * 1e3,
                referenceRun.turnP99 * 1e3, referenceRun.simLateMedian * 1e3, referenceRun.stalled,
                referenceRun.steadyRate, referenceRun.steadyRate / kLineRate);
    std::printf("paced exchanges with a stall over %.0f ms on either side: %zu; the others ran "
                "at %.3f/s (%.3f of the line)\n",
                kStall * 1e3, pacedRun.stalled, pacedRun.steadyRate,
                pacedRun.steadyRate / kLineRate);
    std::printf("this machine's 2 ms sleeps (before the runs): late by median %.3f ms, max "
                "%.1f ms, %d over 5 ms in 2 s\n",
                wakeups.median * 1e3, wakeups.max * 1e3, wakeups.over5);
    std::printf("per answer, measured apart (CPU): history and displays %.3f ms (the displays "
                "%.3f ms)\nbefore the next request, drawing %.3f ms after it\n",
                work.update * 1e3, work.displays * 1e3, work.drawing * 1e3);
    std::printf("polling loop alone, nothing arriving: %.4f CPU s/s, %.0f wake-ups/s\n",
                polling.cpu, polling.wakeups);
    if (pacedRun.rssByMinute.size() > 1) {
        std::printf("RSS by minute of the paced run (MiB):");
        for (double kib : pacedRun.rssByMinute) {
            std::printf(" %.1f", kib / 1024);
        }
        std::printf("\n");
    }
    std::printf("load average at the end: %s (other processes share the cores)\n",
                LoadAverage().c_str());
    return 0;
}
