// Display check for X11 and Wayland systems.
#include "platform/os/display_os.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace displayos {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Connects to a local socket; an abstract socket name starts with '\0'.
bool CanConnect(const std::string& name) {
    sockaddr_un addr{};
    if (name.empty() || name.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
    ::close(fd);
    return ok;
}

// An X display named ":N" or "unix:N" (screen suffix ".S" allowed) must answer
// on its local socket; a display on another host is taken on trust.
bool XDisplayAvailable() {
    const std::string display = Env("DISPLAY");
    if (display.empty()) {
        return false;
    }
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix") {
        return true;
    }
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const std::string path = "/tmp/.X11-unix/X" + number;
    return CanConnect(path) || CanConnect(std::string(1, '\0') + path);
}

bool WaylandDisplayAvailable() {
    std::string name = Env("WAYLAND_DISPLAY");
    if (name.empty()) {
        return false;
    }
    if (name.front() != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            return false;
        }
        name = runtime + "/" + name;
    }
    return CanConnect(name);
}

bool PluginAvailable(std::string_view plugin) {
    plugin = plugin.substr(0, plugin.find(':')); // "name:arguments"
    if (plugin == "xcb") {
        return XDisplayAvailable();
    }
    if (plugin.substr(0, 7) == "wayland") {
        return WaylandDisplayAvailable();
    }
    return !plugin.empty(); // offscreen, minimal, vnc, eglfs, linuxfb...: no display server
}

} // namespace

bool displayAvailable() {
    const std::string platform = Env("QT_QPA_PLATFORM");
    if (platform.empty()) {
        return XDisplayAvailable() || WaylandDisplayAvailable();
    }
    // Qt tries a ';'-separated list of plugins in turn.
    std::string_view rest = platform;
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        if (PluginAvailable(rest.substr(0, semicolon))) {
            return true;
        }
        rest =
            semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    }
    return false;
}

} // namespace displayos
