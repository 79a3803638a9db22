// Network sockets on Windows. Keep-alive: SIO_KEEPALIVE_VALS sets the idle
// time and the probe interval; the system sends its own fixed number of
// probes.
#include "platform/os/net_os.h"

#include <winsock2.h>
#include <mstcpip.h>

namespace netos {

void TuneKeepAlive(long long socket, int idleSeconds, int intervalSeconds, int /*probes*/) {
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(idleSeconds) * 1000;
    values.keepaliveinterval = static_cast<ULONG>(intervalSeconds) * 1000;
    DWORD returned = 0;
    WSAIoctl(static_cast<SOCKET>(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0,
             &returned, nullptr, nullptr);
}

// An acknowledgement frequency of 1 acknowledges every segment at once; the
// setting stays, so asking again costs one call.
void AcknowledgeAtOnce(long long socket) {
    DWORD frequency = 1;
    DWORD returned = 0;
    WSAIoctl(static_cast<SOCKET>(socket), SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof frequency,
             nullptr, 0, &returned, nullptr, nullptr);
}

void EndSending(long long socket) {
    shutdown(static_cast<SOCKET>(socket), SD_SEND);
}

} // namespace netos
