// A plain client of a serial line for tests and benchmarks: opens a terminal
// device raw at 19200 8N1, as the program would, and moves bytes with
// deadlines. It knows nothing of frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mx12sim {

class RawPort {
  public:
    // Opens and configures path; check isOpen().
    explicit RawPort(const std::string& path);
    ~RawPort();
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Writes all bytes in one write call; true when all were written.
    bool write(const std::vector<std::uint8_t>& bytes);
    // Reads until n bytes have come or timeoutSeconds have passed and returns
    // what came. With arrivals, the steady-clock time at which each byte was
    // read is appended there.
    std::vector<std::uint8_t> read(std::size_t n, double timeoutSeconds,
                                   std::vector<double>* arrivals = nullptr);
    // Reads until nothing more has come for quietSeconds (or timeoutSeconds
    // have passed in all) and returns everything that came.
    std::vector<std::uint8_t> readUntilQuiet(double quietSeconds, double timeoutSeconds);
    // Empties the input queue.
    void flushInput();
    // True when the other side hangs up within timeoutSeconds.
    bool waitHangUp(double timeoutSeconds);

  private:
    int fd_ = -1;
};

} // namespace mx12sim
