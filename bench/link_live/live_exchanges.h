// Runs of live exchanges as the simulator's frame log shows them, and the
// reference client: the least a client can do per exchange, which shows the
// best rate this machine allows at all.
#pragma once

#include "bench/link_live/sim_process.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bench {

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
// exchanges that the simulator logged in logPath between start and end.
// False when there are too few to measure.
bool AnalyseLive(const std::string& logPath, double start, double end, LiveResult& r);

// What this machine allows at all: a minimal client that writes the next live
// request the moment an answer is complete (woken once per answer), with no
// toolkit, drawing or event loop, against a paced simulator of its own. Its
// rate is the best any program can reach here, so the program's is judged
// against it too. Fills the wall time and the log's figures.
bool MeasureReference(const SimProcess& sim, double seconds, LiveResult& r);

// How a minimal client takes an answer in: `dataBytes` says how many of the
// bytes just read are the line's data (all of them, when it is empty),
// `beforeRead` runs before each read (nothing, when it is empty).
struct ReferenceLine {
    std::function<std::size_t(const unsigned char* bytes, std::size_t count)> dataBytes;
    std::function<void()> beforeRead;
};
// The minimal client's exchanges on `fd`, open to the controller of `sim`,
// for `seconds`; then the log's figures of what the simulator logged
// meanwhile, and the wall time. False when an answer did not come within 2 s.
bool RunReference(int fd, const SimProcess& sim, double seconds, const ReferenceLine& line,
                  LiveResult& r);

} // namespace bench
