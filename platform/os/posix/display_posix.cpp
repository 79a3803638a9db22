// Display check for X11 and Wayland systems.
#include "platform/os/display_os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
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

// Runs f with stderr going into a pipe, and returns what f wrote there (at
// most what the pipe holds, 64 KiB on Linux: enough for the one line libxcb
// writes). libxcb writes a server's refusal straight to stderr; the program
// reports it in its own one line instead.
template <typename F> std::string CaptureStderr(F f) {
    int fds[2];
    const int saved = ::dup(STDERR_FILENO);
    if (saved < 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (saved >= 0) {
            ::close(saved);
        }
        f();
        return {};
    }
    std::fflush(stderr);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    f();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    return text;
}

// Opens the X display the way Qt's xcb plugin will, and closes it again: a
// server that is not there, refuses this client (its authorisation) or lacks
// the screen asked for fails here instead of ending the process in Qt.
// libxcb is loaded at run time, as the plugin loads it: the program needs no
// X library of its own, and without libxcb the plugin could not work either.
bool XDisplayAvailable(std::string& why) {
    const std::string display = Env("DISPLAY");
    if (display.empty()) {
        why = "DISPLAY is not set";
        return false;
    }
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr) {
        why = "libxcb.so.1 cannot be loaded";
        return false;
    }
    using Connect = void* (*)(const char* name, int* screen);
    using HasError = int (*)(void* connection);
    using GetSetup = const void* (*)(void* connection);
    using RootsLength = int (*)(const void* setup);
    using Disconnect = void (*)(void* connection);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto getSetup = reinterpret_cast<GetSetup>(::dlsym(xcb, "xcb_get_setup"));
    const auto rootsLength = reinterpret_cast<RootsLength>(::dlsym(xcb, "xcb_setup_roots_length"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    if (connect == nullptr || hasError == nullptr || getSetup == nullptr ||
        rootsLength == nullptr || disconnect == nullptr) {
        ::dlclose(xcb);
        why = "libxcb.so.1 lacks the functions a connection needs";
        return false;
    }
    int screen = 0;
    void* connection = nullptr; // never null afterwards; may be in error
    std::string answer = CaptureStderr([&] { connection = connect(nullptr, &screen); });
    // libxcb refuses a screen number the server lacks itself (error 6,
    // XCB_CONN_CLOSED_INVALID_SCREEN) or hands back a connection to check.
    constexpr int kInvalidScreen = 6;
    const int error = hasError(connection);
    const std::string named = "the X display \"" + display + "\" ";
    bool ok = false;
    if (error == kInvalidScreen ||
        (error == 0 && (screen < 0 || screen >= rootsLength(getSetup(connection))))) {
        why = named + "has no screen " + std::to_string(screen);
    } else if (error != 0) {
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) {
            answer.pop_back();
        }
        why = named + (answer.empty() ? std::string("cannot be opened")
                                      : "refused the connection: " + answer);
    } else {
        ok = true;
    }
    disconnect(connection);
    ::dlclose(xcb);
    return ok;
}

bool WaylandDisplayAvailable(std::string& why) {
    std::string name = Env("WAYLAND_DISPLAY");
    if (name.empty()) {
        why = "WAYLAND_DISPLAY is not set";
        return false;
    }
    if (name.front() != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            why = "XDG_RUNTIME_DIR is not set for the Wayland display";
            return false;
        }
        name = runtime + "/" + name;
    }
    if (!CanConnect(name)) {
        why = "the Wayland display \"" + name + "\" cannot be reached";
        return false;
    }
    return true;
}

bool PluginAvailable(std::string_view plugin, std::string& why) {
    plugin = plugin.substr(0, plugin.find(':')); // "name:arguments"
    if (plugin == "xcb") {
        return XDisplayAvailable(why);
    }
    if (plugin.substr(0, 7) == "wayland") {
        return WaylandDisplayAvailable(why);
    }
    if (plugin.empty()) {
        why = "QT_QPA_PLATFORM names no platform";
        return false;
    }
    return true; // offscreen, minimal, vnc, eglfs, linuxfb...: no display server
}

// Whether the platform plugin Qt will choose finds its display; if not, `why`
// says what is missing or what the display answered.
bool DisplayFound(std::string& why) {
    const std::string platform = Env("QT_QPA_PLATFORM");
    if (platform.empty()) {
        std::string waylandWhy;
        if (XDisplayAvailable(why) || WaylandDisplayAvailable(waylandWhy)) {
            return true;
        }
        if (Env("DISPLAY").empty()) {
            why = Env("WAYLAND_DISPLAY").empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                                                 : waylandWhy;
        }
        return false;
    }
    // Qt tries a ';'-separated list of plugins in turn.
    std::string_view rest = platform;
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        if (PluginAvailable(rest.substr(0, semicolon), why)) {
            return true;
        }
        rest =
            semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    }
    return false;
}

} // namespace

bool displayAvailable(std::string& why) {
    if (DisplayFound(why)) {
        return true;
    }
    why = noDisplayFound(why);
    return false;
}

std::string noDisplayFound(const std::string& why) {
    return "no display found: " + why +
           "; set DISPLAY (an X server) or WAYLAND_DISPLAY (a Wayland session), or run the "
           "program under xvfb-run";
}

} // namespace displayos
