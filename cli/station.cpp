#include "cli/station.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/json.h"
#include "platform/events.h"
#include "platform/utility.h"

namespace mx12::cli {

namespace {

// The descriptor on which a member reports its closing message.
constexpr int kResultFd = 3;
// Seconds the members have to end once a stop signal was passed on. They
// end within one; a member still running after this is killed.
constexpr double kStopGrace = 3.0;

struct Stream {
    int fd = -1;
    std::string pending; // the start of a line whose end has not come yet
};

struct Member {
    const DeviceEntry* device = nullptr;
    pid_t pid = -1;
    Stream out, err, report;
    double started = 0;
    double seconds = 0;
    int status = -1; // its exit status once it has ended
    bool wroteOut = false;
    std::string message;

    bool Running() const { return pid > 0 && status < 0; }
    bool Open() const { return out.fd >= 0 || err.fd >= 0 || report.fd >= 0; }
};

struct OutcomeWord {
    int status;
    const char* word;
};
constexpr OutcomeWord kOutcomes[] = {
    {EXIT_DONE, "done"},          {EXIT_DIFFERS, "differs"},   {EXIT_LINE, "line failed"},
    {EXIT_FILE, "file failed"},   {EXIT_USAGE, "usage error"}, {EXIT_STOPPED, "interrupted"},
    {EXIT_PIPE, "output closed"},
};

const char* OutcomeOf(int status) {
    for (const OutcomeWord& o : kOutcomes) {
        if (o.status == status) {
            return o.word;
        }
    }
    return "failed";
}

// A pipe whose two ends lie above the descriptors a member is given (0 to
// kResultFd), so that setting up one of them never closes another.
bool Pipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        if (ends[i] <= kResultFd) {
            const int moved = ::fcntl(ends[i], F_DUPFD_CLOEXEC, kResultFd + 1);
            ::close(ends[i]);
            ends[i] = moved;
        }
    }
    return ends[0] >= 0 && ends[1] >= 0;
}

// Writes all of `text` to `fd`. False when it cannot (a reader gone).
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Starts the member for its device: a copy of this process (nothing in it
// has started yet: no event processing, no port, no thread) that runs the
// command on that device alone, its output on pipes to us.
bool Start(Member& m, const std::vector<Member>& members, const CommandLine& line,
           const std::function<int(CommandLine&)>& runOne) {
    int out[2], err[2], report[2];
    if (!Pipe(out) || !Pipe(err) || !Pipe(report)) {
        m.message = std::string("cannot start: ") + std::strerror(errno);
        return false;
    }
    std::fflush(nullptr);
    m.started = Timer();
    m.pid = ::fork();
    if (m.pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::dup2(report[1], kResultFd);
        for (int fd : {out[0], out[1], err[0], err[1], report[0], report[1]}) {
            ::close(fd);
        }
        for (const Member& other : members) {
            for (int fd : {other.out.fd, other.err.fd, other.report.fd}) {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
        CommandLine member = line;
        // In a station every device's lines carry its name.
        member.devices = {*m.device};
        member.devices.front().named = true;
        member.deviceList = false;
        member.resultFd = kResultFd;
        std::exit(runOne(member));
    }
    for (int fd : {out[1], err[1], report[1]}) {
        ::close(fd);
    }
    m.out.fd = out[0];
    m.err.fd = err[0];
    m.report.fd = report[0];
    if (m.pid < 0) {
        m.message = std::string("cannot start: ") + std::strerror(errno);
    }
    return m.pid > 0;
}

// What a member's end tells: its exit status, or for a member that a signal
// ended the status a command ends with after it.
void Ended(Member& m, int waitStatus) {
    m.seconds = Timer() - m.started;
    if (WIFEXITED(waitStatus)) {
        m.status = WEXITSTATUS(waitStatus);
        return;
    }
    const int signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
    m.status = signal == SIGINT || signal == SIGTERM ? EXIT_STOPPED
               : signal == SIGPIPE                   ? EXIT_PIPE
                                                     : 128 + signal;
    if (m.message.empty()) {
        m.message =
            m.status == EXIT_STOPPED ? "interrupted" : "killed by signal " + std::to_string(signal);
    }
}

class Station {
  public:
    Station(const CommandLine& line, const std::function<int(CommandLine&)>& runOne)
        : line_(line), runOne_(runOne) {
        for (const DeviceEntry& d : line.devices) {
            Member m;
            m.device = &d;
            members_.push_back(m);
        }
    }

    int Run() {
        const Request& r = line_.request;
        // The columns of a stream, once for all devices.
        const bool stream = std::strcmp(r.command, "live") == 0
                                ? r.format != Format::Json
                                : std::strcmp(r.command, "record") == 0 && r.format == Format::Text;
        if (stream) {
            Request named = r;
            named.name = "";
            if (!WriteAll(STDOUT_FILENO, StreamHeader(named))) {
                return EXIT_PIPE;
            }
        }
        for (Member& m : members_) {
            if (!Start(m, members_, line_, runOne_)) {
                m.status = EXIT_LINE;
            }
        }
        while (Pass()) {
        }
        if (outputClosed_) {
            return EXIT_PIPE;
        }
        WriteMissingResults();
        int status = EXIT_DONE;
        for (const Member& m : members_) {
            if (m.status != EXIT_DONE) {
                status = m.status;
                break;
            }
        }
        if (!line_.quiet || status != EXIT_DONE) {
            WriteSummary();
        }
        return status;
    }

  private:
    // One turn: passes on a stop, takes in what the members wrote, notes
    // those that ended. False when every member has ended.
    bool Pass() {
        if ((StopSignalled() || outputClosed_) && stoppedAt_ < 0) {
            stoppedAt_ = Timer();
            SignalRunning(SIGTERM);
        }
        if (stoppedAt_ >= 0 && Timer() - stoppedAt_ > kStopGrace) {
            SignalRunning(SIGKILL);
        }
        std::vector<pollfd> polled;
        std::vector<std::pair<Member*, Stream*>> owners;
        for (Member& m : members_) {
            for (Stream* s : {&m.out, &m.err, &m.report}) {
                if (s->fd >= 0) {
                    polled.push_back({s->fd, POLLIN, 0});
                    owners.push_back({&m, s});
                }
            }
        }
        if (polled.empty()) {
            Reap();
            return false;
        }
        // Woken by output, a member's end (its pipes close) or a signal;
        // the bound only paces the look at a stop's grace time.
        if (::poll(polled.data(), polled.size(), 100) > 0) {
            for (std::size_t i = 0; i < polled.size(); ++i) {
                if (polled[i].revents != 0) {
                    Take(*owners[i].first, *owners[i].second);
                }
            }
        }
        Reap();
        return true;
    }

    void SignalRunning(int signal) {
        for (const Member& m : members_) {
            if (m.Running()) {
                ::kill(m.pid, signal);
            }
        }
    }

    // Reads what a stream holds and passes on its whole lines.
    void Take(Member& m, Stream& s) {
        char buffer[4096];
        const ssize_t n = ::read(s.fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        if (n > 0) {
            s.pending.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t end = 0;
        for (std::size_t nl; (nl = s.pending.find('\n', end)) != std::string::npos; end = nl + 1) {
            Line(m, s, std::string_view(s.pending).substr(end, nl + 1 - end));
        }
        s.pending.erase(0, end);
        if (n <= 0) {
            // The member has closed it, most likely by ending: a last line
            // without its end is passed on with one.
            if (!s.pending.empty()) {
                Line(m, s, s.pending + '\n');
            }
            ::close(s.fd);
            s.fd = -1;
        }
    }

    void Line(Member& m, const Stream& s, std::string_view text) {
        if (&s == &m.report) {
            m.message.append(text.substr(0, text.size() - 1));
        } else if (&s == &m.err) {
            // The member names itself on its own lines; anything else that
            // reaches its standard error (a library's warning) gets the name
            // here.
            const std::string prefix = "mx12ctl: " + m.device->name + ": ";
            WriteAll(STDERR_FILENO, text.substr(0, prefix.size()) == prefix
                                        ? std::string(text)
                                        : prefix + std::string(text));
        } else {
            m.wroteOut = true;
            if (!outputClosed_ && !WriteAll(STDOUT_FILENO, text)) {
                outputClosed_ = true;
            }
        }
    }

    // Waits for the members whose pipes have all closed: they have ended.
    void Reap() {
        for (Member& m : members_) {
            if (m.Running() && !m.Open()) {
                int waitStatus = 0;
                while (::waitpid(m.pid, &waitStatus, 0) < 0 && errno == EINTR) {
                }
                Ended(m, waitStatus);
            }
        }
    }

    // Every device has its JSON result, also one whose process could not
    // write it (not started, killed).
    void WriteMissingResults() {
        const Request& r = line_.request;
        if (r.format != Format::Json || !r.result) {
            return;
        }
        for (const Member& m : members_) {
            if (!m.wroteOut) {
                const std::string text = JsonObject()
                                             .String("device", m.device->device)
                                             .String("name", m.device->name)
                                             .String("command", r.command)
                                             .Bool("ok", false)
                                             .Number("exit", m.status)
                                             .String("message", m.message)
                                             .Fixed("seconds", m.seconds, 3)
                                             .Text();
                WriteAll(STDOUT_FILENO, text);
            }
        }
    }

    // One line a device: name, device, result, exit status, seconds,
    // message; the columns as wide as their widest entry.
    void WriteSummary() {
        std::size_t nameWidth = 4, deviceWidth = 6;
        for (const Member& m : members_) {
            nameWidth = std::max(nameWidth, m.device->name.size());
            deviceWidth = std::max(deviceWidth, m.device->device.size());
        }
        std::string text;
        const auto row = [&](const std::string& name, const std::string& device, const char* result,
                             const std::string& exit, const std::string& seconds,
                             std::string message) {
            for (char& c : message) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    c = '.';
                }
            }
            char line[512];
            std::snprintf(line, sizeof line, "%-*s  %-*s  %-13s  %4s  %7s  ",
                          static_cast<int>(nameWidth), name.c_str(), static_cast<int>(deviceWidth),
                          device.c_str(), result, exit.c_str(), seconds.c_str());
            std::string whole = line + message;
            whole.erase(whole.find_last_not_of(' ') + 1);
            text += whole + '\n';
        };
        row("NAME", "DEVICE", "RESULT", "EXIT", "SECONDS", "MESSAGE");
        for (const Member& m : members_) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f", m.seconds);
            row(m.device->name, m.device->device, OutcomeOf(m.status), std::to_string(m.status),
                seconds, m.message);
        }
        WriteAll(STDERR_FILENO, text);
    }

    const CommandLine& line_;
    const std::function<int(CommandLine&)>& runOne_;
    std::vector<Member> members_;
    bool outputClosed_ = false;
    double stoppedAt_ = -1.0;
};

} // namespace

int RunStation(const CommandLine& line, const std::function<int(CommandLine&)>& runOne) {
    return Station(line, runOne).Run();
}

} // namespace mx12::cli
