// Measures the device link and the live run against the simulated controller
// and prints each figure with its ratio to its limit: the connection
// sequence, the live run at the pace of a real 19200-baud line (exchange rate,
// the program's turnaround, CPU, resident memory), a recording at the same
// pace, the data-package view on the same line (time and CPU), and the live
// run without pacing.
//
// The controller runs as three mx12sim processes (one paced, one not, and a
// paced one for a minimal reference client that shows what this machine
// allows at all), so the CPU time of this process is the program's alone, and
// their frame logs give the times on the controller's side of the wire. The main window is shown
// as the operator sees it, so a display is needed: bench/run.sh starts Xvfb
// when there is none.
//
// This file drives the program: set-up, the measurements that press its
// buttons, the table's rows and the details below it. The parts that do not
// touch the program are in link_live/: the simulator processes, their frame
// logs and the reference client, the table, this machine's clocks; and so is
// the start of the program's window, which bench_network shares.
//
// Exit status: 0 once everything was measured, whatever the verdicts; 1 when
// the set-up failed (no simulator, no connection, a run that timed out); 2 for
// a wrong option or no display.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "app/connection.h"
#include "app/startup.h"
#include "link/blocks.h"
#include "link/com232.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "monitor/line_monitor.h"
#include "platform/rs232.h"
#include "platform/toolkit.h"
#include "rarer/data_view.h"
#include "rarer/histories.h"
#include "rarer/live_loop.h"
#include "rarer/strip_chart.h"
#include "recorder/rec_run.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/para_record.h"

#include "bench/link_live/frame_log.h"
#include "bench/link_live/limits.h"
#include "bench/link_live/live_exchanges.h"
#include "bench/link_live/machine.h"
#include "bench/link_live/sim_process.h"
#include "bench/link_live/table.h"
#include "bench/link_live/window.h"
#include "platform/toolkit_testing.h"

namespace {

using namespace bench;

struct Options {
    double seconds = 12; // each live run; the paced one unless minutes is set
    double minutes = 0;  // length of the paced run in minutes; 0: seconds
    int repeats = 5;     // connection sequences
    std::string sim = MX12_SIM_PATH;
    bool keepLogs = false;

    double PacedSeconds() const { return minutes > 0 ? minutes * 60 : seconds; }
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

// --- set-up ------------------------------------------------------------------------

// The simulated controllers and the directory of their frame logs. The
// program's port 1 is the paced one, its port 2 the unpaced one; the
// reference client has a paced one of its own.
struct Simulators {
    std::string dir;
    SimProcess paced, unpaced, reference;

    // False, after saying why, when one does not start.
    bool Start(const std::string& program) {
        char dirTemplate[] = "/tmp/mx12-bench.XXXXXX";
        if (mkdtemp(dirTemplate) == nullptr) {
            std::perror("bench_link_live: mkdtemp");
            return false;
        }
        dir = dirTemplate;
        std::string error;
        if (!paced.Start(program, true, dir + "/paced.log", error) ||
            !unpaced.Start(program, false, dir + "/unpaced.log", error) ||
            !reference.Start(program, true, dir + "/reference.log", error)) {
            std::fprintf(stderr, "bench_link_live: %s\n", error.c_str());
            return false;
        }
        setenv("MX12_COM1", paced.path().c_str(), 1);
        setenv("MX12_COM2", unpaced.path().c_str(), 1);
        return true;
    }

    // Stops them and removes their logs, or tells where they are kept.
    void Stop(bool keepLogs) {
        paced.Stop();
        unpaced.Stop();
        reference.Stop();
        if (keepLogs) {
            std::printf("frame logs kept in %s\n", dir.c_str());
            return;
        }
        std::remove(paced.log().c_str());
        std::remove(unpaced.log().c_str());
        std::remove(reference.log().c_str());
        rmdir(dir.c_str());
    }
};

void PrintHeader(const Options& opt) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    int visible = 0;
    GetPanelAttribute(mx12::panelHandle, PanelAttr::Visible, visible);
    std::printf("bench_link_live: platform %s, main window %s; paced run %.0f s, unpaced %.0f s; "
                "load average %s\n",
                HasText(platform) ? platform : "default (xcb)", visible ? "shown" : "NOT shown",
                opt.PacedSeconds(), opt.seconds, LoadAverage().c_str());
    std::fflush(stdout);
}

// --- the measurements --------------------------------------------------------------

struct Connection {
    std::vector<double> times; // seconds of each sequence
    std::vector<double> gaps;  // from an answer's last byte to the next request
};

// Times CloseCom then InitRS232 on the paced simulator; false when a
// sequence did not make its four answered exchanges.
bool MeasureConnection(const SimProcess& sim, int repeats, Connection& c) {
    for (int i = 0; i < repeats; ++i) {
        Settle(0.2);
        CloseCom(mx12::com);
        const double start = Now();
        mx12::InitRS232(mx12::com);
        const double end = Now();
        c.times.push_back(end - start);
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
            c.gaps.push_back(frames[k].firstByte - frames[k - 1].answerLast);
        }
    }
    return true;
}

// Moves the program to port 2, the unpaced simulator. False when its
// connection sequence there did not make four answered exchanges.
bool ConnectUnpaced(const SimProcess& sim) {
    CloseCom(mx12::com);
    mx12::com = 2;
    const double start = Now();
    mx12::InitRS232(mx12::com);
    Settle(0.1);
    const std::vector<Frame> frames = FramesBetween(ReadLog(sim.log()), start, Now());
    if (std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return f.Answered(); }) <
        4) {
        std::fprintf(stderr, "bench_link_live: no connection to the unpaced simulator (%s)\n",
                     mx12::szStatus);
        return false;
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
    return AnalyseLive(sim.log(), start, end, r);
}

// The same live run with the line monitor window open, following its newest
// entry as the operator leaves it.
bool MeasureMonitoredLive(const SimProcess& sim, double seconds, LiveResult& r) {
    const auto show = [](int on) {
        SetCtrlVal(mx12::panelHandle, PANEL_TOGBTNMonitor, on);
        CallCtrlCallback(mx12::panelHandle, PANEL_TOGBTNMonitor, EVENT_VAL_CHANGED);
    };
    show(1);
    const bool measured = MeasureLive(sim, seconds, r);
    show(0);
    return measured;
}

// A recording with interval 0, so that every answer gives a sample line, of
// `seconds` on the graph source shown, ended by BTNStopRecord from inside the
// run's event processing; its file goes to dir and is removed afterwards.
// lines: the sample lines the file held. False when the run timed out or
// made too few exchanges to measure.
bool MeasureRecording(const SimProcess& sim, const std::string& dir, double seconds, LiveResult& r,
                      long& lines) {
    const std::string file = dir + "/record.dat";
    CopyBounded(mx12::recfile_name, file.c_str());
    SetCtrlVal(mx12::panelPopUp, POPUP_NEDITRecTime, 0);
    SetCtrlVal(mx12::panelPopUp, POPUP_NEDITRecSamples, 65535);
    Settle(0.3);
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, [] {
        CallCtrlCallback(mx12::panelPopUp, POPUP_BTNStopRecord, EVENT_COMMIT);
    });

    PaintCounter paints(WidgetNamed("STRIPNorm"));
    const rusage before = Usage();
    const double start = Now();
    CallCtrlCallback(mx12::panelPopUp, POPUP_BTNStartRecord, EVENT_COMMIT);
    const double end = Now();
    const rusage after = Usage();
    r.chartPaints = paints.chart;
    r.widgetPaints = paints.widgets;
    r.wall = end - start;
    r.cpu = CpuSeconds(after) - CpuSeconds(before);
    r.wakeups = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / r.wall;

    lines = -1; // the header is no sample
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
            lines += c == '\n';
        }
        std::fclose(f);
    }
    std::remove(file.c_str());
    char status[128];
    GetCtrlVal(mx12::panelHandle, PANEL_STATUS, status, sizeof status);
    if (std::string(status) == "Timeout RS232-Line!") {
        std::fputs("bench_link_live: the recording ended by its time-out\n", stderr);
        return false;
    }
    Settle(0.2);
    return AnalyseLive(sim.log(), start, end, r);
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

// The block reads alone, back to back on the paced line with the receive
// callback removed, as the view makes them: they wait for each answer by
// polling the input queue without processing events, so this is what that
// polling costs.
Polling MeasureBlockReads(int reads) {
    Settle(0.2);
    mx12::ReceiveCallbackPause pause;
    const rusage before = Usage();
    const double start = Now();
    for (int i = 0; i < reads; ++i) {
        mx12::ReadData256(i % mx12::PACKAGE_BLOCKS + 1, 0, mx12::ORD_DATABLOCK);
    }
    const double wall = Now() - start;
    const rusage after = Usage();
    return {(CpuSeconds(after) - CpuSeconds(before)) / wall,
            static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / wall};
}

struct DataView {
    std::vector<double> times; // seconds of each view
    double cpu = 0, wall = 0;  // over all views
    Polling reads;             // the block reads alone
};

// The data-package view of graph source 0 on the paced simulator, timed from
// the commit of BTNData to the graph drawn: the first paint of GRAPHData
// after the callback has returned. False when a view did not make its nine
// answered exchanges or drew nothing.
bool MeasureDataView(const SimProcess& sim, int repeats, DataView& v) {
    PaintCounter paints(WidgetNamed("GRAPHData"));
    for (int i = 0; i < repeats; ++i) {
        Settle(0.2);
        const rusage before = Usage();
        const double start = Now();
        CallCtrlCallback(mx12::panelHandle, PANEL_BTNData, EVENT_COMMIT);
        const long painted = paints.chart;
        while (paints.chart == painted && Now() - start < 5) {
            ProcessSystemEvents();
        }
        const double end = Now();
        const rusage after = Usage();
        v.times.push_back(end - start);
        v.cpu += CpuSeconds(after) - CpuSeconds(before);
        v.wall += end - start;
        Settle(0.1);
        const std::vector<Frame> frames = FramesBetween(ReadLog(sim.log()), start, end);
        const bool complete =
            frames.size() == 1 + mx12::PACKAGE_BLOCKS && paints.chart > painted &&
            std::all_of(frames.begin(), frames.end(), [](const Frame& f) { return f.Answered(); });
        if (!complete) {
            std::fprintf(stderr,
                         "bench_link_live: data-package view %d made %zu exchanges, not %d "
                         "answered ones, or drew nothing (status: %s)\n",
                         i + 1, frames.size(), 1 + mx12::PACKAGE_BLOCKS, mx12::szStatus);
            return false;
        }
    }
    v.reads = MeasureBlockReads(4 * mx12::PACKAGE_BLOCKS);
    return true;
}

struct Results {
    Wakeups wakeups;
    Connection connection;
    LiveResult reference, paced, unpaced, recording;
    LiveResult monitored; // paced, with the line monitor open
    long recordedLines = 0;
    DataView dataView;
    WorkSplit work;
    Polling polling;
};

// Every measurement, in this order: the program starts connected to the
// paced simulator and moves to the unpaced one for the rest. False when one
// could not be made (it said why on stderr).
bool MeasureAll(const Options& opt, const Simulators& sims, Results& r) {
    r.wakeups = MeasureWakeups(2.0);
    // Graph source 0: the normalised chart of channel A.
    SetCtrlVal(mx12::panelHandle, PANEL_RNGGraphSource, 0);
    CallCtrlCallback(mx12::panelHandle, PANEL_RNGGraphSource, EVENT_COMMIT);
    if (!MeasureConnection(sims.paced, opt.repeats, r.connection) ||
        !MeasureReference(sims.reference, opt.seconds, r.reference) ||
        !MeasureLive(sims.paced, opt.PacedSeconds(), r.paced) ||
        !MeasureMonitoredLive(sims.paced, opt.seconds, r.monitored) ||
        !MeasureRecording(sims.paced, sims.dir, opt.seconds, r.recording, r.recordedLines) ||
        !MeasureDataView(sims.paced, opt.repeats, r.dataView) || !ConnectUnpaced(sims.unpaced) ||
        !MeasureLive(sims.unpaced, opt.seconds, r.unpaced)) {
        return false;
    }
    r.work = MeasureWorkSplit(100);
    r.polling = MeasureIdlePolling(3.0);
    return true;
}

// --- the table's rows --------------------------------------------------------------

void AddConnectionRows(std::vector<Row>& rows, const Connection& c) {
    const double median = Percentile(c.times, 0.5);
    rows.push_back({"connection sequence, median of " + std::to_string(c.times.size()),
                    Format("%.4f s", median), Format("%.3f s", kConnectMinimum),
                    median / kConnectMinimum, kConnectTarget});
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

// The reference client, and the paced program against it: the machine's
// stalls hit both alike, so these judge the program's own share.
void AddReferenceRows(std::vector<Row>& rows, const LiveResult& reference,
                      const LiveResult& paced) {
    rows.push_back({"reference client exchanges/s, paced", Format("%.3f", reference.rate),
                    Format("%.3f", kLineRate), reference.rate / kLineRate});
    rows.push_back({"program's rate, paced, of the reference's", Format("%.3f", paced.rate),
                    Format("%.3f", reference.rate), paced.rate / reference.rate,
                    kReferenceRateTarget, true});
    rows.push_back(
        {"reference client turnaround median", Format("%.3f ms", reference.turnMedian * 1e3),
         Format("%.3f ms", kTurnaroundLimit * 1e3), reference.turnMedian / kTurnaroundLimit});
    const double excess = paced.turnMedian - reference.turnMedian;
    rows.push_back({"turnaround median minus reference's", Format("%.3f ms", excess * 1e3),
                    Format("%.3f ms", kTurnaroundExcessLimit * 1e3),
                    excess / kTurnaroundExcessLimit, 1.0});
}

void AddCpuRows(std::vector<Row>& rows, const LiveResult& paced) {
    const double cpu = paced.cpu / paced.wall;
    rows.push_back({"program CPU s/s, paced live run", Format("%.4f", cpu),
                    Format("%.3f", kCpuLimit), cpu / kCpuLimit, 1.0});
}

// The paced live run with the line monitor open against the one without.
void AddMonitorRows(std::vector<Row>& rows, const LiveResult& monitored, const LiveResult& paced) {
    rows.push_back({"live rate, line monitor open, of without", Format("%.3f", monitored.rate),
                    Format("%.3f", paced.rate), monitored.rate / paced.rate, kMonitorRateTarget,
                    true});
    const double extra = monitored.cpu / monitored.wall - paced.cpu / paced.wall;
    rows.push_back({"program CPU s/s added by the line monitor", Format("%+.4f", extra),
                    Format("%.3f", kMonitorCpuLimit), extra / kMonitorCpuLimit, 1.0});
}

// The recording against the paced live run of the same benchmark: the file
// write per answer must cost next to nothing of the rate.
void AddRecordingRows(std::vector<Row>& rows, const LiveResult& recording,
                      const LiveResult& paced) {
    rows.push_back({"recording's rate, of the live run's", Format("%.3f", recording.rate),
                    Format("%.3f", paced.rate), recording.rate / paced.rate, kRecordingRateTarget,
                    true});
    rows.push_back(
        {"turnaround median, paced recording", Format("%.3f ms", recording.turnMedian * 1e3)});
    const double cpu = recording.cpu / recording.wall;
    rows.push_back({"program CPU s/s, paced recording", Format("%.4f", cpu),
                    Format("%.3f", kCpuLimit), cpu / kCpuLimit, 1.0});
}

void AddDataViewRows(std::vector<Row>& rows, const DataView& v) {
    const double median = Percentile(v.times, 0.5);
    rows.push_back({"data-package view, median of " + std::to_string(v.times.size()),
                    Format("%.4f s", median), Format("%.4f s", kDataViewFloor),
                    median / kDataViewFloor, kDataViewTarget});
    const double cpu = v.cpu / v.wall;
    rows.push_back({"program CPU s/s, data-package view", Format("%.4f", cpu),
                    Format("%.3f", kCpuLimit), cpu / kCpuLimit, 1.0});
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

std::vector<Row> TableRows(const Results& r) {
    std::vector<Row> rows;
    AddConnectionRows(rows, r.connection);
    AddLiveRows(rows, "paced", r.paced, true);
    AddReferenceRows(rows, r.reference, r.paced);
    AddCpuRows(rows, r.paced);
    AddMonitorRows(rows, r.monitored, r.paced);
    AddRecordingRows(rows, r.recording, r.paced);
    AddDataViewRows(rows, r.dataView);
    AddLiveRows(rows, "no pacing", r.unpaced, false);
    AddMemoryRows(rows, r.paced);
    return rows;
}

// --- the details below the table ---------------------------------------------------

void PrintLimits() {
    std::printf(
        "\nlimits: %.2f exchanges/s is the line's (36-byte frames at 19200 baud, "
        "%.1f ms\nper exchange); the connection's wire minimum is four exchanges and the "
        "%.2f s pause\n(the pause overlaps the line check's own exchange, so the sequence can\n"
        "take as little as %.4f s); the turnaround limit keeps %.3f of the line rate.\n",
        kLineRate, kExchangeSeconds * 1e3, mx12::DIRECT_READ_PAUSE,
        3 * kExchangeSeconds + mx12::DIRECT_READ_PAUSE, kRateTarget);
}

void PrintConnectionDetails(const Connection& c) {
    std::string each;
    for (double t : c.times) {
        each += Format(" %.4f", t);
    }
    std::printf("connection sequences (s):%s; gaps between their exchanges: median %.3f ms\n",
                each.c_str(), Percentile(c.gaps, 0.5) * 1e3);
}

void PrintRunDetails(const char* name, const LiveResult& run) {
    std::printf("%s run: %zu exchanges in %.2f s; turnaround mean %.3f ms, max %.3f ms; "
                "CPU %.3f s;\n  %.0f voluntary context switches/s; %ld chart and %ld widget "
                "paints\n",
                name, run.exchanges, run.wall, run.turnMean * 1e3, run.turnMax * 1e3, run.cpu,
                run.wakeups, run.chartPaints, run.widgetPaints);
}

// Where the paced runs' time went besides the program: the simulator's
// lateness, the reference client's pace, and the stalls.
void PrintPacingDetails(const LiveResult& paced, const LiveResult& reference) {
    std::printf("simulator's lateness on the paced answers' last byte: median %.3f ms, max "
                "%.3f ms\n",
                paced.simLateMedian * 1e3, paced.simLateMax * 1e3);
    std::printf("reference client (%.0f s): %zu exchanges; turnaround mean %.3f ms, p99 %.3f ms; "
                "simulator's lateness median %.3f ms;\n  %zu exchanges with a stall, the others "
                "at %.3f/s (%.3f of the line)\n",
                reference.wall, reference.exchanges, reference.turnMean * 1e3,
                reference.turnP99 * 1e3, reference.simLateMedian * 1e3, reference.stalled,
                reference.steadyRate, reference.steadyRate / kLineRate);
    std::printf("paced exchanges with a stall over %.0f ms on either side: %zu; the others ran "
                "at %.3f/s (%.3f of the line)\n",
                kStall * 1e3, paced.stalled, paced.steadyRate, paced.steadyRate / kLineRate);
}

void PrintRecordingDetails(const LiveResult& recording, long lines) {
    std::printf("recording (interval 0): %ld sample lines in the file for %zu exchanges\n", lines,
                recording.exchanges);
}

void PrintDataViewDetails(const DataView& v) {
    std::string each;
    for (double t : v.times) {
        each += Format(" %.4f", t);
    }
    std::printf("data-package views (s):%s; floor %.4f s (nine exchanges and eight %.1f s "
                "pauses)\nblock reads alone (polling the input queue, no events): %.4f CPU s/s, "
                "%.0f wake-ups/s\n",
                each.c_str(), kDataViewFloor, mx12::BLOCK_PAUSE, v.reads.cpu, v.reads.wakeups);
}

void PrintWakeups(const Wakeups& w) {
    std::printf("this machine's 2 ms sleeps (before the runs): late by median %.3f ms, max "
                "%.1f ms, %d over 5 ms in 2 s\n",
                w.median * 1e3, w.max * 1e3, w.over5);
}

void PrintWorkSplit(const WorkSplit& w) {
    std::printf("per answer, measured apart (CPU): history and displays %.3f ms (the displays "
                "%.3f ms)\nbefore the next request, drawing %.3f ms after it\n",
                w.update * 1e3, w.displays * 1e3, w.drawing * 1e3);
}

void PrintPolling(const Polling& p) {
    std::printf("polling loop alone, nothing arriving: %.4f CPU s/s, %.0f wake-ups/s\n", p.cpu,
                p.wakeups);
}

void PrintRssByMinute(const LiveResult& paced) {
    if (paced.rssByMinute.size() > 1) {
        std::printf("RSS by minute of the paced run (MiB):");
        for (double kib : paced.rssByMinute) {
            std::printf(" %.1f", kib / 1024);
        }
        std::printf("\n");
    }
}

void PrintDetails(const Results& r) {
    PrintLimits();
    PrintConnectionDetails(r.connection);
    PrintRunDetails("paced", r.paced);
    PrintRunDetails("line monitor open", r.monitored);
    PrintRunDetails("recording", r.recording);
    PrintRecordingDetails(r.recording, r.recordedLines);
    PrintRunDetails("unpaced", r.unpaced);
    PrintPacingDetails(r.paced, r.reference);
    PrintDataViewDetails(r.dataView);
    PrintWakeups(r.wakeups);
    PrintWorkSplit(r.work);
    PrintPolling(r.polling);
    PrintRssByMinute(r.paced);
    std::printf("load average at the end: %s (other processes share the cores)\n",
                LoadAverage().c_str());
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fputs("bench_link_live: bad option or value (see --help)\n", stderr);
        return 2;
    }
    if (!HaveDisplay("bench_link_live")) {
        return 2;
    }
    // The simulators start before the toolkit, so that no Qt thread exists
    // when this process forks.
    Simulators sims;
    if (!sims.Start(opt.sim) || !StartProgram(argv[0])) {
        return 1;
    }
    PrintHeader(opt);

    Results results;
    const bool measured = MeasureAll(opt, sims, results);
    mx12::ShutDown();
    sims.Stop(opt.keepLogs);
    if (!measured) {
        return 1;
    }
    PrintTable(TableRows(results));
    PrintDetails(results);
    return 0;
}
