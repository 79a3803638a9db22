/*
 * Takes the port options out of the command line and binds ports to devices. TakePortOptions
 * compacts argv in place and fills a PortChoice, checking devices through CheckComDevice;
 * ApplyPortChoice then makes the chosen port stand for the device. NetworkPort finds or assigns a
 * port for a network device.
 */
#include "link/port_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rs232.h"

namespace mx12 {

namespace {

// The value of option `name` at argv[i]: "--name VALUE" (consumes the next
// argument) or "--name=VALUE". nullptr when argv[i] is another argument;
// `missing` is set when the option stands without its value.
const char* OptionValue(int argc, char** argv, int& i, const char* name, bool& missing) {
    const std::size_t n = std::strlen(name);
    // A matching prefix is not enough: the next character decides between "=VALUE", a separate
    // value, or another option such as "--ports".
    if (std::strncmp(argv[i], name, n) != 0) {
        return nullptr;
    }
    if (argv[i][n] == '=') {
        return argv[i] + n + 1;
    }
    if (argv[i][n] != '\0') {
        return nullptr;
    }
    // An option that is the last argument has no value; missing lets the caller report it instead
    // of keeping it.
    if (i + 1 >= argc) {
        missing = true;
        return nullptr;
    }
    return argv[++i];
}

} // namespace

int TakePortOptions(int& argc, char** argv, PortChoice& choice, char* error, std::size_t size) {
    // Slot 0, the program name, stays; kept is where the next surviving argument is written.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        // Everything after "--" belongs to the program, not to these options.
        if (std::strcmp(argv[i], "--") == 0) {
            while (i < argc) {
                argv[kept++] = argv[i++];
            }
            break;
        }
        bool missing = false;
        // OptionValue may advance i past a separate value, so the option's own position is kept
        // for the message.
        const int at = i;
        if (const char* port = OptionValue(argc, argv, i, "--port", missing)) {
            char* end = nullptr;
            const long n = std::strtol(port, &end, 10);
            // strtol must use the whole text: "7x" leaves end on 'x', and "" converts nothing.
            if (port[0] == '\0' || *end != '\0' || n < 1 || n > MAX_COM_PORT) {
                std::snprintf(error, size, "--port takes a port number from 1 to %d, not \"%s\"",
                              MAX_COM_PORT, port);
                return -1;
            }
            choice.port = static_cast<int>(n);
        } else if (const char* device = OptionValue(argc, argv, i, "--device", missing)) {
            char why[320] = "";
            if (device[0] == '\0') {
                std::snprintf(error, size,
                              "--device takes the path of a serial device, or socket://HOST:PORT "
                              "or rfc2217://HOST:PORT");
                return -1;
            }
            if (CheckDeviceName(device, why, sizeof why) < 0) {
                std::snprintf(error, size, "--device %s", why);
                return -1;
            }
            choice.device = device;
        } else if (missing) {
            std::snprintf(error, size, "%s needs a value", argv[at]);
            return -1;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return 0;
}

int CheckDeviceName(const char* device, char* why, std::size_t size) {
    return CheckComDevice(device, why, size) < 0 ? -1 : 0;
}

void ApplyPortChoice(const PortChoice& choice) {
    if (choice.device != nullptr) {
        SetComPortDevice(choice.port, choice.device);
    }
}

int NetworkPort(const char* url) {
    ComPortEntry listed[MAX_COM_PORT];
    const int count = ListComPorts(listed, MAX_COM_PORT);
    bool taken[MAX_COM_PORT + 1] = {};
    for (int i = 0; i < count; ++i) {
        // A port already bound to this url is reused, so repeated calls give the same number.
        if (std::strcmp(listed[i].device, url) == 0) {
            return listed[i].port;
        }
        taken[listed[i].port] = true;
    }
    // The search runs down from the highest port, so the highest free number above the numbered
    // ports is taken first.
    for (int port = MAX_COM_PORT; port > NUMBERED_COM_PORTS; --port) {
        if (!taken[port]) {
            SetComPortDevice(port, url);
            return port;
        }
    }
    return 0;
}

} // namespace mx12
