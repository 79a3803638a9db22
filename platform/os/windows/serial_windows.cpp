// Port n is COMn.
#include "platform/os/serial_os.h"

namespace serialos {

std::string portDevice(int port) {
    return "COM" + std::to_string(port);
}

} // namespace serialos
