// The part of the network device's set-up (net_line.cpp) that differs
// between systems. Each system has its own implementation under
// os/<system>/, picked by CMake.
#pragma once

#include <string>

namespace netos {

// Starts connecting a new TCP socket to `address` (an IPv4 or IPv6 address
// in numeric form) and `port`, without waiting. Returns the socket, or -1
// with the system's reason in `reason`.
long long StartConnect(const std::string& address, int port, std::string& reason);
// After WaitWritable: 0 when the connection stands, else the system's error
// (ECONNREFUSED and the like) with its text in `reason`.
int ConnectResult(long long socket, std::string& reason);
// Whether an error of ConnectResult means that the server refused, and
// whether it means that no route leads there.
bool IsRefused(int error);
bool IsUnreachable(int error);
void CloseSocket(long long socket);

// Makes an idle connection whose far end has gone silent (a server switched
// off, a cable pulled) fail after about `idleSeconds` plus `probes` keep-alive
// probes `intervalSeconds` apart, and, where the system can, a connection
// whose sent bytes stay unacknowledged that long, instead of after the
// system's default of hours. `socket` is the connected socket's descriptor.
void TuneKeepAlive(long long socket, int idleSeconds, int intervalSeconds, int probes);

// Asks the system to acknowledge what arrives at once rather than after its
// delayed-acknowledgement time. A server that keeps Nagle's algorithm on
// holds the rest of an answer back until its first piece is acknowledged, so
// a delayed acknowledgement costs tens of milliseconds per exchange. Some
// systems drop back to delaying, so this is asked again after every read.
void AcknowledgeAtOnce(long long socket);

// Waits up to `ms` milliseconds for the socket to become writable, as a
// connection attempt does once it has ended, either way. True when it did.
bool WaitWritable(long long socket, int ms);

// Ends what this side sends (a half close): the far end reads all that was
// sent, then the end of the data, and may still send.
void EndSending(long long socket);

} // namespace netos
