// Network sockets on Windows. Keep-alive: SIO_KEEPALIVE_VALS sets the idle
// time and the probe interval; the system sends its own fixed number of
// probes.
#include "platform/os/net_os.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

namespace netos {

namespace {

// The system's message for a Winsock or Windows error code, without the trailing line break
// FormatMessage adds; a code with no message gives an empty string.
std::string ErrorText(int error) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
        reason.pop_back();
    }
    return reason;
}

} // namespace

// Starts a non-blocking TCP connect to the first address getaddrinfo gives, returning the socket
// as a number, or -1 with `reason` set. The connect may still be under way on return; WaitWritable
// and then ConnectResult tell how it ended.
long long StartConnect(const std::string& address, int port, std::string& reason) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // Numeric host and service only: no name lookup takes place, so a host name fails here at
    // once.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        reason = ErrorText(WSAGetLastError());
        return -1;
    }
    SOCKET s = socket(found->ai_family, SOCK_STREAM, 0);
    long long result = -1;
    if (s != INVALID_SOCKET) {
        u_long nonBlocking = 1;
        // Non-blocking before connect, so connect returns at once and WSAEWOULDBLOCK means under
        // way, not failed.
        ioctlsocket(s, FIONBIO, &nonBlocking);
        if (connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 &&
            WSAGetLastError() != WSAEWOULDBLOCK) {
            reason = ErrorText(WSAGetLastError());
            closesocket(s);
        } else {
            result = static_cast<long long>(s);
        }
    } else {
        reason = ErrorText(WSAGetLastError());
    }
    freeaddrinfo(found);
    return result;
}

// SO_ERROR holds the outcome of the pending connect: 0 when connected, else the code IsRefused and
// IsUnreachable sort. When getsockopt itself fails, its own error is returned.
int ConnectResult(long long socket, std::string& reason) {
    int error = 0;
    int size = sizeof error;
    if (getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR,
                   reinterpret_cast<char*>(&error), &size) != 0) {
        error = WSAGetLastError();
    }
    reason = error != 0 ? ErrorText(error) : "";
    return error;
}

bool IsRefused(int error) {
    return error == WSAECONNREFUSED;
}

bool IsUnreachable(int error) {
    return error == WSAENETUNREACH || error == WSAEHOSTUNREACH;
}

void CloseSocket(long long socket) {
    closesocket(static_cast<SOCKET>(socket));
}

// Keep-alive is turned on with both times in milliseconds, e.g. 30 seconds become 30000; the probe
// count is ignored because SIO_KEEPALIVE_VALS has no field for it.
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

// True when the socket reports any event within `ms` milliseconds; false on time-out or a poll
// failure.
bool WaitWritable(long long socket, int ms) {
    WSAPOLLFD p{static_cast<SOCKET>(socket), POLLWRNORM, 0};
    return WSAPoll(&p, 1, ms) > 0;
}

// Only the sending direction ends: the peer learns no more data comes, while its replies can still
// be read.
void EndSending(long long socket) {
    shutdown(static_cast<SOCKET>(socket), SD_SEND);
}

} // namespace netos
