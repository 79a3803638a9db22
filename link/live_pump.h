// The live pump: the exchange loop of a live run and of a recording, the
// same for the window and the command line. It sends one live request, and
// for each answer in step hands it to the front end and sends the next,
// until the front end has what it wants, someone stops it, or no answer
// comes in step within the time-out. A front end plugs in what it does with
// an answer and with a lost one; it never writes a loop of its own.
#pragma once

#include <functional>

#include "link/exchange.h"

namespace mx12 {

// Seconds a run that goes on past lost answers waits for an answer in step
// before it ends.
inline constexpr double GO_ON_SILENCE = 10.0;

struct LiveRun {
    // Longest wait for an answer in step: LIVE_TIMEOUT for a live run,
    // TIMEOUT for a recording.
    double timeout = LIVE_TIMEOUT;
    // With goOn, a request that gets no answer within `timeout` costs only
    // that answer: it is counted lost and the next request goes out. The run
    // ends then only after GO_ON_SILENCE seconds without an answer in step.
    bool goOn = false;
    // Only the first request goes out; the run then waits for its stop,
    // with no time-out (a live run that shows no chart).
    bool firstRequestOnly = false;
    // Whether "Line Ok!" is shown once the first request went out whole.
    bool showLineOk = true;
    // Called with each live answer in step, decoded into pp, before the next
    // request goes out.
    std::function<void()> answer;
    // Called for each request that got no answer in step (none in time, or
    // one out of step, thrown away), with the count of such in this run.
    std::function<void(int lost)> lost;
    // Asked once per pass, after the next request went out: true ends the
    // run (the front end has all it wants).
    std::function<bool()> done;
};

enum class LiveEnd {
    Stopped,  // stop_flag was set (Stop, a recording command, done)
    TimedOut, // no answer in step within the time-out; the status line says why
    Quit,     // the program is quitting
};

// Runs the pump until it ends. stop_flag is 0 while it runs and 1 after it
// ended. It leaves the queues as they are: a live run that timed out keeps
// them until the operator presses Stop (EndLiveRun then).
LiveEnd RunLivePump(const LiveRun& run);

// The end of a run: rx_flag and graphrefresh cleared, both queues emptied.
void EndLiveRun();

} // namespace mx12
