// The command line as the front end of the exchanges: status texts go to
// standard error, a progress bar shows where a long command stands.
#pragma once

namespace mx12::cli {

// Makes standard error the front end in use. quiet: no status texts and no
// progress, only the closing failure line. name: the device's name, which
// then begins every line after "mx12ctl: "; nullptr for none. channelRead:
// told after every record read.
void UseTerminalFrontEnd(bool quiet, const char* name, void (*channelRead)(int, bool));

// The last status text an exchange showed (what the window's status line
// would show now).
const char* LastStatus();

// The last text the command told or, with --quiet, would have told: a
// status text, a failure, "interrupted". Its closing message.
const char* LastMessage();

// Writes "mx12ctl: <text>" and a line end to standard error, always but
// after a stop signal: what the interrupted waits report then is no failure.
void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Says that the command was interrupted.
void Interrupted();
// The same, but not with --quiet.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A progress bar on standard error with count, total and time left; shown
// only when standard error is a terminal and not --quiet.
class Progress {
  public:
    explicit Progress(const char* what, int total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Show(int done);

  private:
    const char* what_;
    int total_;
    double start_;
    double shownAt_ = -1.0;
    bool on_;
};

} // namespace mx12::cli
