// Network sockets on Linux and other POSIX systems: keep-alive with the
// TCP_KEEP* options where the system has them, and on Linux TCP_USER_TIMEOUT
// for unacknowledged data and TCP_QUICKACK for acknowledgements without delay.
#include "platform/os/net_os.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace netos {

long long StartConnect(const std::string& address, int port, std::string& reason) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error =
            getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found)) {
        reason = gai_strerror(error);
        return -1;
    }
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        // The socket is made non-blocking before connect, so connect returns EINPROGRESS at once;
        // the caller then waits with WaitWritable and reads the outcome with ConnectResult.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        // EINPROGRESS is the normal answer here; any other error closes the socket and returns -1.
        // Only the first address getaddrinfo gives is tried.
        if (connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
            reason = std::strerror(errno);
            close(fd);
            fd = -1;
        }
    } else {
        reason = std::strerror(errno);
    }
    freeaddrinfo(found);
    return fd;
}

int ConnectResult(long long socket, std::string& reason) {
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR yields the pending error of the finished connection attempt; when getsockopt itself
    // fails, its own errno is reported instead.
    if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    reason = error != 0 ? std::strerror(error) : "";
    return error;
}

bool IsRefused(int error) {
    return error == ECONNREFUSED;
}

bool IsUnreachable(int error) {
    return error == ENETUNREACH || error == EHOSTUNREACH;
}

void CloseSocket(long long socket) {
    close(static_cast<int>(socket));
}

void TuneKeepAlive(long long socket, int idleSeconds, int intervalSeconds, int probes) {
    const int fd = static_cast<int>(socket);
    const int on = 1;
    // Results of setsockopt are not checked, and options the system lacks are skipped by the
    // #ifdefs, so those keep the system's defaults.
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef TCP_KEEPIDLE
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
#endif
#ifdef TCP_KEEPINTVL
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
#endif
#ifdef TCP_KEEPCNT
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
#ifdef TCP_USER_TIMEOUT
    // The timeout is in milliseconds and covers the whole probing span: idle 30, interval 10,
    // probes 3 gives (30 + 10 * 3) * 1000 = 60000.
    const unsigned int userTimeoutMs =
        static_cast<unsigned int>(idleSeconds + intervalSeconds * probes) * 1000u;
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
}

void AcknowledgeAtOnce(long long socket) {
#ifdef TCP_QUICKACK
    const int on = 1;
    setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)socket;
#endif
}

bool WaitWritable(long long socket, int ms) {
    pollfd p{static_cast<int>(socket), POLLOUT, 0};
    // A timeout (0) or a poll failure (-1) gives false. A failed connection also makes poll return
    // an event, so ConnectResult must still be asked.
    return poll(&p, 1, ms) > 0;
}

void EndSending(long long socket) {
    shutdown(static_cast<int>(socket), SHUT_WR);
}

} // namespace netos
