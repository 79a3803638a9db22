// Port numbers and the devices they stand for: the numbered ports, the
// devices given by the operator (network devices among them), and the serial
// devices the system has, as the port selector lists them.
#include "platform/rs232.h"

#include "platform/com_ports.h"
#include "platform/device_url.h"
#include "platform/os/serial_os.h"
#include "platform/utility.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace comports {

namespace {

// Serial devices ListComPorts found, by the port number each was given
// (empty: none).
struct FoundPort {
    std::string device;
    std::string name;
    std::string description;
};
std::array<FoundPort, MAX_COM_PORT + 1> foundPorts;

// Devices given to ports by SetComPortDevice; empty: the port's own device.
std::array<std::string, MAX_COM_PORT + 1> g_deviceGiven;

// The device the environment variable MX12_COM<n> names for port n; empty
// when it is not set (an empty value counts as not set).
std::string environmentDevice(int port) {
    const std::string variable = "MX12_COM" + std::to_string(port);
    const char* named = std::getenv(variable.c_str());
    return named != nullptr ? named : "";
}

} // namespace

std::string portDevice(int port) {
    if (!g_deviceGiven[port].empty()) {
        return g_deviceGiven[port];
    }
    if (!foundPorts[port].device.empty()) {
        return foundPorts[port].device;
    }
    const std::string named = environmentDevice(port);
    return named.empty() ? serialos::numberedDevice(port) : named;
}

namespace {

// MX12_COM<n> is set, or --device named the port's device: the number is
// the operator's, never handed out.
bool namedByOperator(int port) {
    return !g_deviceGiven[port].empty() || !environmentDevice(port).empty();
}

// Two names of one device (a stable link and its target, say) are the same.
bool sameDevice(const std::string& a, const std::string& b) {
    const auto real = [](const std::string& name) {
        const QString path = QFileInfo(QString::fromLocal8Bit(name.c_str())).canonicalFilePath();
        return path.isEmpty() ? name : path.toLocal8Bit().toStdString();
    };
    return a == b || real(a) == real(b);
}

// The port number a found device has, or is given now; 0 when every number
// is taken.
int portFor(const std::string& device) {
    for (int n = NUMBERED_COM_PORTS + 1; n <= MAX_COM_PORT; ++n) {
        if (foundPorts[n].device == device) {
            return n;
        }
    }
    for (int n = NUMBERED_COM_PORTS + 1; n <= MAX_COM_PORT; ++n) {
        if (foundPorts[n].device.empty() && !namedByOperator(n)) {
            return n;
        }
    }
    return 0;
}

void fillEntry(ComPortEntry& e, int port, bool present) {
    e.port = port;
    e.present = present;
    GetComPortName(port, e.name, sizeof e.name);
    CopyBounded(e.device, sizeof e.device, portDevice(port));
    CopyBounded(e.description, sizeof e.description, foundPorts[port].description);
}

} // namespace

} // namespace comports

using namespace comports;

int SetComPortDevice(int port, const char* device) {
    if (!validNumber(port)) {
        return InvalidPortNum;
    }
    g_deviceGiven[port] = device != nullptr ? device : "";
    return 0;
}

bool ComPortDeviceGiven(int port) {
    return validNumber(port) && !g_deviceGiven[port].empty();
}

int GetComPortDevice(int port, char* device, std::size_t size) {
    if (!validNumber(port)) {
        return InvalidPortNum;
    }
    if (device == nullptr || size == 0) {
        return InvalidParameterErr;
    }
    CopyBounded(device, size, portDevice(port));
    return 0;
}

int GetComPortName(int port, char* name, std::size_t size) {
    if (!validNumber(port)) {
        return InvalidPortNum;
    }
    if (name == nullptr || size == 0) {
        return InvalidParameterErr;
    }
    const FoundPort& f = foundPorts[port];
    CopyBounded(name, size, f.device.empty() ? "COM" + std::to_string(port) : f.name);
    return 0;
}

int ListComPorts(ComPortEntry* entries, int max) {
    if (entries == nullptr || max < 0) {
        return InvalidParameterErr;
    }
    std::vector<std::string> numbered;
    for (int n = 1; n <= NUMBERED_COM_PORTS; ++n) {
        numbered.push_back(portDevice(n));
    }
    // Whether a server on the network is there shows only when connecting.
    std::vector<bool> present = serialos::devicesPresent(numbered);
    for (int n = 1; n <= NUMBERED_COM_PORTS; ++n) {
        if (deviceurl::IsDeviceUrl(numbered[static_cast<std::size_t>(n - 1)])) {
            present[static_cast<std::size_t>(n - 1)] = true;
        }
    }

    std::vector<int> foundNow;
    for (const serialos::FoundDevice& d : serialos::foundDevices()) {
        const bool numberedToo =
            std::any_of(numbered.begin(), numbered.end(),
                        [&](const std::string& n) { return sameDevice(n, d.device); });
        const int port = numberedToo ? 0 : portFor(d.device);
        if (port == 0 || std::find(foundNow.begin(), foundNow.end(), port) != foundNow.end()) {
            continue;
        }
        foundPorts[port] = {d.device, d.name, d.description};
        foundNow.push_back(port);
    }

    int count = 0;
    const auto add = [&](int port, bool there) {
        if (count < max) {
            fillEntry(entries[count++], port, there);
        }
    };
    for (int n = 1; n <= NUMBERED_COM_PORTS; ++n) {
        if (present[static_cast<std::size_t>(n - 1)]) {
            add(n, true);
        }
    }
    for (int port : foundNow) {
        add(port, true);
    }
    // Network devices given to the ports above the numbered ones.
    for (int n = NUMBERED_COM_PORTS + 1; n <= MAX_COM_PORT; ++n) {
        if (foundPorts[n].device.empty() && namedByOperator(n) &&
            deviceurl::IsDeviceUrl(portDevice(n))) {
            add(n, true);
        }
    }
    for (int n = 1; n <= NUMBERED_COM_PORTS; ++n) {
        if (!present[static_cast<std::size_t>(n - 1)]) {
            add(n, false);
        }
    }
    for (int n = NUMBERED_COM_PORTS + 1; n <= MAX_COM_PORT; ++n) {
        if (!foundPorts[n].device.empty() &&
            std::find(foundNow.begin(), foundNow.end(), n) == foundNow.end()) {
            add(n, false);
        }
    }
    return count;
}
