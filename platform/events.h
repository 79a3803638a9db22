// Event processing without a window: the serial receive callback, timers and
// posted events run inside these calls. The window program and the command
// line share them; the toolkit adds the operator's input on top.
#pragma once

// Brings up event processing for a program without a window (a Qt core
// application). argc/argv are the process's start arguments and must outlive
// the program. Returns 1, or 0 when it cannot start. A program with a window
// calls InitToolkit instead, which starts the same.
int InitEventProcessing(int& argc, char** argv);

// Runs every pending event (timers, the serial receive callback and, with a
// window, the operator's input). When nothing is pending it waits for the
// next event, but no longer than 2 ms, so polling loops neither spin a core
// nor miss a time-out. Returns 0, or -2 before event processing has started.
int ProcessSystemEvents();
// The same, but when nothing is pending it waits up to maxWaitSeconds (0: not
// at all). A polling loop that knows when its time-out falls due passes the
// time left, so it sleeps until an event or that moment instead of waking
// every few milliseconds for nothing.
int ProcessSystemEvents(double maxWaitSeconds);

// Makes Ctrl-C (SIGINT) and a termination request (SIGTERM) ask the program
// to stop instead of killing it, so that it can finish what is on the wire
// and close the port properly; StopSignalled() tells. A write to a closed
// pipe (SIGPIPE) no longer kills the program either: the write fails with
// EPIPE and the program ends quietly. The waits of the link look at
// StopSignalled() at least ten times a second.
void CatchStopSignals();
bool StopSignalled();

// --- for the toolkit ------------------------------------------------------------------

// Starts and stops event processing on the application object that exists.
void StartEventProcessing();
void StopEventProcessing();
bool EventProcessingStarted();
