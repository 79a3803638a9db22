// The part of the network device's set-up (net_line.cpp) that differs
// between systems. Each system has its own implementation under
// os/<system>/, picked by CMake.
#pragma once

namespace netos {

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

// Ends what this side sends (a half close): the far end reads all that was
// sent, then the end of the data, and may still send.
void EndSending(long long socket);

} // namespace netos
