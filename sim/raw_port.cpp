/*
 * A test-side serial client. The constructor opens the device non-blocking and sets it raw at
 * 19200 8N1. Each reading method polls against a deadline on steadySeconds() and takes whatever is
 * ready. After a failed open fd_ stays -1, and every method returns at once with false or nothing.
 */
#include "sim/raw_port.h"

#include "sim/simulator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace mx12sim {

namespace {

int pollMillis(double seconds) {
    // Rounds up so that a short remainder still waits: 0.0001 s gives 1 ms, and a deadline already
    // passed gives 0.
    return static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0));
}

} // namespace

RawPort::RawPort(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return;
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B19200);
        cfsetospeed(&t, B19200);
        t.c_cflag |= CLOCAL | CREAD;
        // cfmakeraw already sets 8 data bits; clearing these flags gives one stop bit, no parity
        // and no hardware flow control.
        t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
        tcsetattr(fd_, TCSANOW, &t);
    }
}

RawPort::~RawPort() {
    if (fd_ >= 0)
        close(fd_);
}

bool RawPort::write(const std::vector<std::uint8_t>& bytes) {
    if (fd_ < 0)
        return false;
    // A single write on a non-blocking descriptor may take only part of the bytes. A short write
    // is reported as false and is not retried.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    return n == static_cast<ssize_t>(bytes.size());
}

std::vector<std::uint8_t> RawPort::read(std::size_t n, double timeoutSeconds,
                                        std::vector<double>* arrivals) {
    std::vector<std::uint8_t> got;
    const double end = steadySeconds() + timeoutSeconds;
    while (fd_ >= 0 && got.size() < n) {
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, pollMillis(end - steadySeconds()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        std::uint8_t buf[512];
        // Reads no more than is still wanted, so bytes beyond n stay queued for the next call.
        const ssize_t k = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
        if (k <= 0) {
            if (k < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break; // hung up
        }
        const double at = steadySeconds();
        got.insert(got.end(), buf, buf + k);
        if (arrivals)
            arrivals->insert(arrivals->end(), static_cast<std::size_t>(k), at);
    }
    return got;
}

std::vector<std::uint8_t> RawPort::readUntilQuiet(double quietSeconds, double timeoutSeconds) {
    std::vector<std::uint8_t> got;
    const double end = steadySeconds() + timeoutSeconds;
    while (fd_ >= 0) {
        const double left = end - steadySeconds();
        if (left <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        // Each wait is the quiet period or the time left, whichever is shorter. A wait that ends
        // with no input ends the read.
        const int r = poll(&p, 1, pollMillis(std::min(quietSeconds, left)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        std::uint8_t buf[512];
        const ssize_t k = ::read(fd_, buf, sizeof buf);
        if (k <= 0) {
            if (k < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break;
        }
        got.insert(got.end(), buf, buf + k);
    }
    return got;
}

void RawPort::flushInput() {
    if (fd_ >= 0)
        tcflush(fd_, TCIFLUSH);
}

bool RawPort::waitHangUp(double timeoutSeconds) {
    const double end = steadySeconds() + timeoutSeconds;
    while (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, pollMillis(end - steadySeconds()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        // Pending data is read and dropped. A hang-up shows as POLLHUP or POLLERR, a zero read, or
        // EIO, which a pty slave reports once the master is closed.
        if (p.revents & (POLLHUP | POLLERR))
            return true;
        std::uint8_t buf[512];
        const ssize_t k = ::read(fd_, buf, sizeof buf);
        if (k == 0 || (k < 0 && errno == EIO))
            return true;
    }
    return false;
}

} // namespace mx12sim
