/*
 * Small, independent measurements of this process and machine. They cover steady-clock time, CPU
 * time from rusage and the thread clock, resident memory from /proc, the load averages, and how
 * late repeated 2 ms sleeps end.
 */
#include "bench/link_live/machine.h"

#include "bench/link_live/table.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <time.h>
#include <vector>

namespace bench {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The value follows the six-character "VmRSS:" prefix; strtod skips the padding and
            // stops before the kB unit.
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
    // Seconds and microseconds are summed separately and then joined, so a microsecond total above
    // one million still converts correctly.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

rusage Usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    return Format("%.2f ", one) + Format("%.2f ", five) + Format("%.2f", fifteen);
}

Wakeups MeasureWakeups(double seconds) {
    std::vector<double> late;
    const double end = Now() + seconds;
    while (Now() < end) {
        const double before = Now();
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
        // Lateness is the time beyond the 2 ms asked for: a sleep that took 2.3 ms counts as 0.3
        // ms late.
        late.push_back(Now() - before - 0.002);
    }
    Wakeups w;
    w.median = Percentile(late, 0.5);
    w.max = Percentile(late, 1.0);
    w.over5 = static_cast<int>(
        std::count_if(late.begin(), late.end(), [](double t) { return t > 0.005; }));
    return w;
}

} // namespace bench
