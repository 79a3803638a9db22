// Port n is COMn. The ports the system reports are the devices present.
#include "platform/os/serial_os.h"

#include <QSerialPortInfo>
#include <QStringList>

#include <algorithm>

namespace serialos {

namespace {

// The COM number of a port name, 0 for another name.
int comNumber(const QString& name) {
    return name.startsWith(QLatin1String("COM")) ? name.mid(3).toInt() : 0;
}

} // namespace

std::string numberedDevice(int port) {
    return "COM" + std::to_string(port);
}

std::vector<bool> devicesPresent(const std::vector<std::string>& devices) {
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        names.append(info.portName());
    }
    std::vector<bool> present;
    for (const std::string& device : devices) {
        present.push_back(names.contains(QString::fromStdString(device), Qt::CaseInsensitive));
    }
    return present;
}

// Every port the system reports, in the order of its COM number; the caller
// leaves out those it numbers itself.
std::vector<FoundDevice> foundDevices() {
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return comNumber(a.portName()) < comNumber(b.portName());
    });
    std::vector<FoundDevice> found;
    for (const QSerialPortInfo& info : ports) {
        found.push_back({info.portName().toStdString(), info.portName().toStdString(),
                         info.description().toStdString()});
    }
    return found;
}

std::string openFailureHint(const std::string&) {
    return "";
}

// COM ports have no links to resolve.
std::string realDevice(const std::string& device) {
    return device;
}

// Windows opens a COM port for one program only and frees it when that
// program ends, however it ends.
int holdDevice(long long) {
    return 0;
}

// The system does not tell who holds a COM port.
int deviceHolder(const std::string&, bool lockRefused) {
    return lockRefused ? -1 : 0;
}

} // namespace serialos
