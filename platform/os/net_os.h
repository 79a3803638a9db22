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

// Ends what this side sends (a half close): the far end reads all that was
// sent, then the end of the data, and may still send.
void EndSending(long long socket);

} // namespace netos
