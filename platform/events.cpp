#include "platform/events.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

// Longest wait of ProcessSystemEvents when nothing is pending. Polling loops
// call it on every pass and look at the time after it returns, so a pause or
// time-out ends up to this much late (about half of it on average), while
// every idle pass costs one wake-up of the process. Serial and operator input
// end the wait at once, so the bound only trades pause accuracy against idle
// CPU. Measured on a 2-core VM where a bare 2 ms sleep costs 30-60 us of CPU
// per wake-up: 1 ms gave 0.1 s pauses 1.0 ms long on average at 5-6% of a
// core; 2 ms gives 1.1 ms (at most 2.1 ms) at 2.2-2.8%; 3 ms gives 1.3-2 ms
// at 1.1-2.4%; 5 ms gives 3.5 ms at 1.5%.
constexpr int kIdleWaitMs = 2;
constexpr int kNotStarted = -2;

QTimer* g_wakeTimer = nullptr;         // ends the idle wait of ProcessSystemEvents
QCoreApplication* g_coreApp = nullptr; // created by InitEventProcessing

// Set by the signal handler, read by the waits.
volatile std::sig_atomic_t g_stopSignalled = 0;

extern "C" void OnStopSignal(int /*signal*/) {
    g_stopSignalled = 1;
}

} // namespace

int InitEventProcessing(int& argc, char** argv) {
    if (QCoreApplication::instance() == nullptr) {
        g_coreApp = new QCoreApplication(argc, argv);
    }
    StartEventProcessing();
    return 1;
}

void StartEventProcessing() {
    if (g_wakeTimer == nullptr && QCoreApplication::instance() != nullptr) {
        g_wakeTimer = new QTimer(QCoreApplication::instance());
        g_wakeTimer->setSingleShot(true);
        g_wakeTimer->setTimerType(Qt::PreciseTimer);
    }
}

void StopEventProcessing() {
    delete g_wakeTimer;
    g_wakeTimer = nullptr;
}

bool EventProcessingStarted() {
    return g_wakeTimer != nullptr;
}

int ProcessSystemEvents() {
    return ProcessSystemEvents(kIdleWaitMs / 1000.0);
}

int ProcessSystemEvents(double maxWaitSeconds) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (QCoreApplication::instance() == nullptr || dispatcher == nullptr ||
        g_wakeTimer == nullptr) {
        return kNotStarted;
    }
    if (dispatcher->processEvents(QEventLoop::AllEvents) || !(maxWaitSeconds > 0.0)) {
        return 0;
    }
    // Nothing was pending: sleep until something arrives (input, a serial
    // notifier, a posted event) or the wake timer ends the wait. Rounded up,
    // so a caller waiting for its time-out wakes just after it, not before.
    constexpr double kLongestWait = 3600.0;
    const double ms = std::ceil(std::min(maxWaitSeconds, kLongestWait) * 1000.0);
    g_wakeTimer->start(static_cast<int>(ms));
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    g_wakeTimer->stop();
    return 0;
}

void CatchStopSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool StopSignalled() {
    return g_stopSignalled != 0;
}
