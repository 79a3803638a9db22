// This process and this machine: clocks, CPU time, resident memory, the load,
// and how punctually a sleep ends.
#pragma once

#include <string>
#include <sys/resource.h>

namespace bench {

// Seconds of the steady clock, the time base of mx12sim's frame log too, so
// that times taken here and there compare.
double Now();
// Resident memory of this process in KiB, or -1.
double ResidentKiB();
// CPU seconds of the calling thread.
double ThreadCpu();
// User and system CPU seconds in a usage record.
double CpuSeconds(const rusage& u);
// The usage of this process so far.
rusage Usage();
// The load averages over 1, 5 and 15 minutes, as "0.52 0.61 0.70".
std::string LoadAverage();

// How punctually this machine wakes a sleeping process: 2 ms sleeps for the
// given time. Late wake-ups hit the program and the simulator alike, so they
// tell how much of a run's stalls the machine itself makes.
struct Wakeups {
    double median = 0, max = 0; // seconds late
    int over5 = 0;              // wake-ups more than 5 ms late
};

Wakeups MeasureWakeups(double seconds);

} // namespace bench
