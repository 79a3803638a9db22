/*
 * Starts the simulator as a child process and learns its pseudo-terminal path from the first line
 * it prints. Start forks, and the child sends its stdout into a pipe and execs the simulator. The
 * parent reads one line from that pipe within 5 s. pid_ holds the child until Stop, or the
 * destructor, sends SIGTERM and reaps it.
 */
#include "bench/link_live/sim_process.h"

#include "bench/link_live/machine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// In the child: runs mx12sim with its stdout on the pipe `out`.
[[noreturn]] void RunSimulator(const std::string& program, bool pacing, const std::string& logPath,
                               const int out[2]) {
    // Ends with this process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The pipe's write end becomes stdout, so the path the simulator prints reaches the parent;
    // both original ends are then closed.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<const char*> args = {program.c_str(),
                                     "--quiet",
                                     "--timing-log",
                                     logPath.c_str(),
                                     pacing ? "--pacing" : "--no-pacing",
                                     nullptr};
    execv(program.c_str(), const_cast<char* const*>(args.data()));
    std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    // execv returns only on failure; _exit skips the atexit handlers and the stdio flushes
    // inherited from the parent.
    _exit(127);
}

// The first line read from fd within `seconds`, without its line end; empty
// when no whole line came.
std::string ReadFirstLine(int fd, double seconds) {
    std::string line;
    const double deadline = Now() + seconds;
    // Polls in 100 ms slices until a newline arrives or the deadline passes. End of file or a read
    // error stops it early, and any text after the first newline is dropped.
    while (line.find('\n') == std::string::npos && Now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        line.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t end = line.find('\n');
    return end == std::string::npos ? "" : line.substr(0, end);
}

} // namespace

bool SimProcess::Start(const std::string& program, bool pacing, const std::string& logPath,
                       std::string& error) {
    log_ = logPath;
    int out[2];
    if (pipe(out) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_ = fork();
    if (pid_ < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pid_ == 0) {
        RunSimulator(program, pacing, logPath, out);
    }
    // The parent closes its write end so that its reads see end of file if the child exits before
    // printing.
    close(out[1]);
    path_ = ReadFirstLine(out[0], 5.0);
    close(out[0]);
    // On this failure pid_ still holds the child, so Stop or the destructor still terminates it.
    if (path_.empty()) {
        error = "mx12sim (" + program + ") did not print its pseudo-terminal";
        return false;
    }
    return true;
}

void SimProcess::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

} // namespace bench
