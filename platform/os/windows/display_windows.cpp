// On Windows the desktop is always there for a windowed program.
#include "platform/os/display_os.h"

namespace displayos {

bool displayAvailable(std::string& /*why*/) {
    return true;
}

std::string noDisplayFound(const std::string& why) {
    return "no display found: " + why;
}

} // namespace displayos
