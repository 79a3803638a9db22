/*
 * Prepares the program's window for a benchmark. HaveDisplay checks for a display before anything
 * starts, StartProgram initialises the toolkit and the program, and Settle pumps system events for
 * a set time so pending work gets done.
 */
#include "bench/link_live/window.h"

#include "app/startup.h"
#include "bench/link_live/machine.h"
#include "platform/events.h"
#include "platform/toolkit.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

bool HasText(const char* text) {
    return text != nullptr && *text != '\0';
}

bool HaveDisplay(const char* benchmark) {
    if (HasText(std::getenv("DISPLAY")) || HasText(std::getenv("QT_QPA_PLATFORM"))) {
        return true;
    }
    std::fprintf(stderr,
                 "%s: no display. The benchmark shows the main window: run it under\n"
                 "  xvfb-run -a -s \"-screen 0 1280x1024x24\" %s ...\nor use bench/run.sh, "
                 "which starts Xvfb itself.\n",
                 benchmark, benchmark);
    return false;
}

void Settle(double seconds) {
    const double end = Now() + seconds;
    // A busy loop: events are processed back to back until the deadline, with no sleep between
    // them.
    while (Now() < end) {
        ProcessSystemEvents();
    }
}

bool StartProgram(char* program) {
    // Static, so the argument count and vector stay valid after this function returns.
    static int toolkitArgc = 1;
    static char* toolkitArgv[] = {program, nullptr};
    if (InitToolkit(toolkitArgc, toolkitArgv) == 0) {
        std::fprintf(stderr, "%s: the display cannot be opened\n", program);
        return false;
    }
    if (mx12::StartUp() < 0) {
        return false;
    }
    Settle(0.5);
    return true;
}

} // namespace bench
