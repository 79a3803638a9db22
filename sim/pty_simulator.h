// The simulated controller for tests: serves the master side of a fresh
// pseudo-terminal pair on a thread of its own. The program (or a test) opens
// devicePath(), the slave side, as its serial port.
//
// The simulator keeps one slave descriptor open itself, set raw at creation:
// the line is raw before the program opens it, nothing is ever echoed back,
// and the master sees no end-of-file when the program closes its side. A
// hang-up closes both the master and that descriptor, so the program's side
// sees the hang-up.
#pragma once

#include "sim/simulator.h"

#include <string>
#include <thread>

namespace mx12sim {

class PtySimulator : public Simulator {
  public:
    // Opens the pair and starts serving. Throws std::runtime_error when no
    // pseudo-terminal can be opened.
    PtySimulator();
    // Stops serving and joins the thread.
    ~PtySimulator() override;

    // Path of the program's side, such as "/dev/pts/3".
    const std::string& devicePath() const { return path_; }
    // Stops serving and waits for the thread; harmless when already stopped
    // or hung up. Faults, state and the frame log stay readable.
    void stop();

  private:
    std::string path_;
    std::thread thread_;
};

} // namespace mx12sim
