// Network sockets on Linux and other POSIX systems: keep-alive with the
// TCP_KEEP* options where the system has them, and on Linux TCP_USER_TIMEOUT
// for unacknowledged data and TCP_QUICKACK for acknowledgements without delay.
#include "platform/os/net_os.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace netos {

void TuneKeepAlive(long long socket, int idleSeconds, int intervalSeconds, int probes) {
    const int fd = static_cast<int>(socket);
    const int on = 1;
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

void EndSending(long long socket) {
    shutdown(static_cast<int>(socket), SHUT_WR);
}

} // namespace netos
