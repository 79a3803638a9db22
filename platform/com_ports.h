// Inside the serial layer: what the port numbering (com_ports.cpp) tells the
// port I/O (rs232.cpp).
#pragma once

#include "platform/rs232.h"

#include <string>

namespace comports {

inline bool validNumber(int port) {
    return port >= 1 && port <= MAX_COM_PORT;
}

// The device port n stands for now: the one given by SetComPortDevice, the
// device found for it, the one MX12_COM<n> names, or the system's own device
// of that number.
std::string portDevice(int port);

} // namespace comports
