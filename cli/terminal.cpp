#include "cli/terminal.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/events.h"
#include "platform/utility.h"
#include "state/front_end.h"
#include "state/globals.h"

namespace mx12::cli {

namespace {

bool g_quiet = false;
// A progress bar stands on the last line of the terminal without a line end.
bool g_barShown = false;
// While a progress bar is up it tells the progress; status texts would only
// push it around.
bool g_barActive = false;
char g_lastStatus[MAX_PATHNAME_LEN + 256];
// The last line written, so that a failure already told as a status text is
// not told twice.
char g_lastLine[MAX_PATHNAME_LEN + 256];

void EndBarLine() {
    if (g_barShown) {
        std::fputc('\n', stderr);
        g_barShown = false;
    }
}

void WriteLine(const char* format, va_list args, bool once) {
    char line[sizeof g_lastLine];
    std::vsnprintf(line, sizeof line, format, args);
    if (once && std::strcmp(line, g_lastLine) == 0) {
        return;
    }
    CopyBounded(g_lastLine, line);
    EndBarLine();
    std::fprintf(stderr, "mx12ctl: %s\n", line);
}

void ShowOnStandardError(const char* text) {
    // The window's status line shows a text again without a change to see;
    // here it would be a second line.
    const bool again = std::strcmp(text, g_lastStatus) == 0;
    CopyBounded(g_lastStatus, text);
    if (!g_quiet && !g_barActive && !again && !StopSignalled()) {
        Say("%s", text);
    }
}

} // namespace

void UseTerminalFrontEnd(bool quiet) {
    g_quiet = quiet;
    // Parameters come from the file or the controller, never from an
    // operator's panel, so there is nothing to take and nothing to show.
    SetFrontEnd({ShowOnStandardError, nullptr, nullptr, nullptr, nullptr});
}

const char* LastStatus() {
    return g_lastStatus;
}

void Fail(const char* format, ...) {
    if (StopSignalled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    WriteLine(format, args, true);
    va_end(args);
}

void Interrupted() {
    EndBarLine();
    std::fputs("mx12ctl: interrupted\n", stderr);
}

void Say(const char* format, ...) {
    if (g_quiet || StopSignalled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    WriteLine(format, args, false);
    va_end(args);
}

Progress::Progress(const char* what, int total)
    : what_(what), total_(total), start_(Timer()), on_(!g_quiet && isatty(STDERR_FILENO) == 1) {
    g_barActive = on_;
}

Progress::~Progress() {
    EndBarLine();
    g_barActive = false;
}

void Progress::Show(int done) {
    const double now = Timer();
    // A terminal redrawn more than ten times a second only costs time.
    if (!on_ || (done < total_ && shownAt_ >= 0.0 && now - shownAt_ < 0.1)) {
        return;
    }
    shownAt_ = now;
    constexpr int kWidth = 30;
    const int filled = total_ > 0 ? done * kWidth / total_ : kWidth;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[kWidth] = '\0';
    const double elapsed = now - start_;
    const long left = done > 0 ? static_cast<long>(elapsed / done * (total_ - done) + 0.5) : -1;
    char eta[32] = "--:--:--";
    if (left >= 0) {
        std::snprintf(eta, sizeof eta, "%02ld:%02ld:%02ld", left / 3600, left / 60 % 60, left % 60);
    }
    std::fprintf(stderr, "\r%s [%s] %d/%d  %s left ", what_, bar, done, total_, eta);
    std::fflush(stderr);
    g_barShown = true;
}

} // namespace mx12::cli
