// The simulated controller as a process of its own (the mx12sim program), so
// that the CPU time of the benchmark is the program's alone, and its frame
// log gives the times on the controller's side of the wire.
#pragma once

#include <string>
#include <sys/types.h>

namespace bench {

class SimProcess {
  public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { Stop(); }

    // Starts mx12sim and reads the path of its pseudo-terminal. False (with
    // error set) when it does not start or print the path within 5 s.
    bool Start(const std::string& program, bool pacing, const std::string& logPath,
               std::string& error);
    void Stop();

    // The pseudo-terminal the program opens, and the frame log.
    const std::string& path() const { return path_; }
    const std::string& log() const { return log_; }

  private:
    pid_t pid_ = -1;
    std::string path_;
    std::string log_;
};

} // namespace bench
