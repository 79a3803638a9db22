// POSIX parts of the serial layer: device names, and the waits, reads and
// writes that must work without an event loop.
#include "platform/os/serial_os.h"

#include <cerrno>
#include <cstdlib>

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace serialos {

namespace {

constexpr short kFailedEvents = POLLERR | POLLHUP | POLLNVAL;

Wait waitFor(Handle handle, short events, int timeoutMs) {
    pollfd entry{handle, events, 0};
    const int result = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (result < 0) {
        // An interrupted wait counts as a short one: the caller measures the
        // time left and waits again.
        return errno == EINTR ? Wait::TimedOut : Wait::Failed;
    }
    if (result == 0) {
        return Wait::TimedOut;
    }
    // A hung-up terminal reports itself readable with POLLHUP; its reads then
    // return nothing, so it must not count as ready.
    if (entry.revents & kFailedEvents) {
        return Wait::Failed;
    }
    return Wait::Ready;
}

bool isRetry(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

std::string portDevice(int port) {
    const std::string variable = "MX12_COM" + std::to_string(port);
    const char* named = std::getenv(variable.c_str());
    if (named != nullptr && named[0] != '\0') {
        return named;
    }
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::string deviceLocation(const std::string& name) {
    if (name.starts_with('/') || name.starts_with("./") || name.starts_with("../")) {
        return name;
    }
    return "/dev/" + name;
}

bool deviceExists(const std::string& location) {
    struct stat info {};
    if (::stat(location.c_str(), &info) == 0) {
        return true;
    }
    // A path the system may not look into still names something that could
    // exist; only "no such entry" means there is no device.
    return errno != ENOENT && errno != ENOTDIR;
}

Wait waitReadable(Handle handle, int timeoutMs) {
    return waitFor(handle, POLLIN, timeoutMs);
}

Wait waitWritable(Handle handle, int timeoutMs) {
    return waitFor(handle, POLLOUT, timeoutMs);
}

long readSome(Handle handle, char* buffer, long size) {
    if (size <= 0) {
        return 0;
    }
    const ssize_t count = ::read(handle, buffer, static_cast<size_t>(size));
    if (count > 0) {
        return static_cast<long>(count);
    }
    if (count < 0) {
        return isRetry(errno) ? 0 : -1;
    }
    // Zero is "nothing waiting" on a raw terminal, but also what a hung-up
    // one returns for ever.
    return hasFailed(handle) ? -1 : 0;
}

long writeSome(Handle handle, const char* data, long size) {
    if (size <= 0) {
        return 0;
    }
    const ssize_t count = ::write(handle, data, static_cast<size_t>(size));
    if (count >= 0) {
        return static_cast<long>(count);
    }
    return isRetry(errno) ? 0 : -1;
}

bool discardInput(Handle handle) {
    return ::tcflush(handle, TCIFLUSH) == 0;
}

bool discardOutput(Handle handle) {
    return ::tcflush(handle, TCOFLUSH) == 0;
}

bool hasFailed(Handle handle) {
    if (handle < 0) {
        return true;
    }
    pollfd entry{handle, POLLIN, 0};
    if (::poll(&entry, 1, 0) < 0) {
        return errno != EINTR;
    }
    return (entry.revents & kFailedEvents) != 0;
}

} // namespace serialos
