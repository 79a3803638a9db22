// A program run by a test in a process of its own: started with posix_spawn
// (no Qt, so the sim_* suites can use it too), its standard output and error
// captured on one pipe, killed with SIGKILL when the test ends without having
// waited for it.
#pragma once

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// `program` started with the given arguments; stdout and stderr are captured.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& options) {
        int out[2];
        if (pipe(out) != 0)
            return;
        std::vector<std::string> args{program};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~ChildProcess() {
        stop(SIGKILL);
        if (out_ >= 0)
            close(out_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Sends `sig` and waits for the end, at most 3 s before SIGKILL
    // follows; harmless once it has ended.
    void stop(int sig) {
        if (pid_ <= 0)
            return;
        kill(pid_, sig);
        if (waitExit(3.0) < 0 && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Everything printed until the first line end, or "" after the time-out.
    std::string firstLine(double timeoutSeconds) {
        std::string line;
        char c;
        while (pollIn(timeoutSeconds) && read(out_, &c, 1) == 1) {
            if (c == '\n')
                return line;
            line += c;
        }
        return "";
    }
    // Everything printed from now until the program ends.
    std::string rest() {
        std::string text;
        char buf[512];
        ssize_t n;
        while (pollIn(5.0) && (n = read(out_, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    }
    // Exit status, or -1 when the program has not ended within the time-out.
    int waitExit(double timeoutSeconds) {
        if (pid_ <= 0)
            return -1;
        for (int i = 0; i < timeoutSeconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
    void signal(int sig) {
        if (pid_ > 0)
            kill(pid_, sig);
    }

  private:
    bool pollIn(double timeoutSeconds) {
        pollfd p{out_, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) > 0;
    }
    pid_t pid_ = -1;
    int out_ = -1;
};
