// Port n is the device named by MX12_COM<n>, else the n-th built-in serial
// port.
#include "platform/os/serial_os.h"

#include <cstdlib>

namespace serialos {

std::string portDevice(int port) {
    const std::string variable = "MX12_COM" + std::to_string(port);
    const char* named = std::getenv(variable.c_str());
    if (named != nullptr && named[0] != '\0') {
        return named;
    }
    return "/dev/ttyS" + std::to_string(port - 1);
}

} // namespace serialos
