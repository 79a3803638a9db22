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
const char* g_name = nullptr;
// A progress bar stands on the last line of the terminal without a line end.
bool g_barShown = false;
// While a progress bar is up it tells the progress; status texts would only
// push it around.
bool g_barActive = false;
char g_lastStatus[MAX_PATHNAME_LEN + 256];
// The last line written, so that a failure already told as a status text is
// not told twice.
char g_lastLine[MAX_PATHNAME_LEN + 256];
char g_lastMessage[MAX_PATHNAME_LEN + 256];

void EndBarLine() {
    if (g_barShown) {
        std::fputc('\n', stderr);
        g_barShown = false;
    }
}

// Writes "mx12ctl: ", the device's name when it has one, and `text` as one
// line in one write, so that the lines of processes sharing standard error
// never mix.
void WriteWhole(const char* text) {
    char whole[sizeof g_lastLine + 64];
    std::snprintf(whole, sizeof whole, "mx12ctl: %s%s%s\n", g_name != nullptr ? g_name : "",
                  g_name != nullptr ? ": " : "", text);
    std::fputs(whole, stderr);
}

void WriteLine(const char* format, va_list args, bool once) {
    char line[sizeof g_lastLine];
    std::vsnprintf(line, sizeof line, format, args);
    if (once && std::strcmp(line, g_lastLine) == 0) {
        return;
    }
    CopyBounded(g_lastLine, line);
    EndBarLine();
    WriteWhole(line);
}

void Remember(const char* format, va_list args) {
    std::vsnprintf(g_lastMessage, sizeof g_lastMessage, format, args);
}

void ShowOnStandardError(const char* text) {
    // The window's status line shows a text again without a change to see;
    // here it would be a second line.
    const bool again = std::strcmp(text, g_lastStatus) == 0;
    CopyBounded(g_lastStatus, text);
    if (!StopSignalled()) {
        CopyBounded(g_lastMessage, text);
    }
    if (!g_quiet && !g_barActive && !again && !StopSignalled()) {
        Say("%s", text);
    }
}

} // namespace

void UseTerminalFrontEnd(bool quiet, const char* name, void (*channelRead)(int, bool)) {
    g_quiet = quiet;
    g_name = name;
    // Parameters come from the file or the controller, never from an
    // operator's panel, so there is nothing to take and nothing to show.
    SetFrontEnd({ShowOnStandardError, nullptr, nullptr, channelRead, nullptr});
}

const char* LastStatus() {
    return g_lastStatus;
}

const char* LastMessage() {
    return g_lastMessage;
}

void Fail(const char* format, ...) {
    if (StopSignalled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    Remember(format, again);
    va_end(again);
    WriteLine(format, args, true);
    va_end(args);
}

void Interrupted() {
    EndBarLine();
    CopyBounded(g_lastMessage, "interrupted");
    WriteWhole("interrupted");
}

void Say(const char* format, ...) {
    if (StopSignalled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    if (g_quiet) {
        Remember(format, args);
    } else {
        WriteLine(format, args, false);
        CopyBounded(g_lastMessage, g_lastLine);
    }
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
