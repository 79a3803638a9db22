// Ports and serial devices on Linux and other POSIX systems. The system's own
// device of port n is ttyS<n-1> in the device directory: /dev, or the
// directory MX12_DEV_DIR names (the tests make devices come and go there).
#include "platform/os/serial_os.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace serialos {

namespace {

QString deviceDir() {
    const char* dir = std::getenv("MX12_DEV_DIR");
    return dir != nullptr && dir[0] != '\0' ? QString::fromLocal8Bit(dir) : QStringLiteral("/dev");
}

bool isSystemDeviceDir() {
    return QFileInfo(deviceDir()).canonicalFilePath() == QLatin1String("/dev");
}

std::string local(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// The ports the system itself lists, by their device files. It leaves out
// the built-in ports the kernel makes a ttyS device for whether or not there
// is hardware behind it.
QHash<QString, QSerialPortInfo> systemPorts() {
    QHash<QString, QSerialPortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.insert(info.systemLocation(), info);
    }
    return ports;
}

// What a stable name under serial/by-id says of its adapter:
// usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 gives "FTDI FT232R USB UART A50285BI".
QString describeStableName(QString name) {
    static const QRegularExpression kind(QStringLiteral("^(usb|pci|platform)-"));
    static const QRegularExpression interface(QStringLiteral("-if[0-9]+(-port[0-9]+)?$"));
    name.remove(kind);
    name.remove(interface);
    return name.replace(QLatin1Char('_'), QLatin1Char(' '));
}

// The number at the end of a device name, for sorting ttyUSB2 before ttyUSB10.
int deviceNumber(const QString& name) {
    qsizetype digits = name.size();
    while (digits > 0 && name[digits - 1].isDigit()) {
        --digits;
    }
    return name.mid(digits).toInt();
}

} // namespace

std::string numberedDevice(int port) {
    return local(deviceDir() + QStringLiteral("/ttyS") + QString::number(port - 1));
}

std::vector<bool> devicesPresent(const std::vector<std::string>& devices) {
    static const QRegularExpression builtIn(QStringLiteral("^/dev/ttyS[0-9]+$"));
    std::vector<bool> present;
    QHash<QString, QSerialPortInfo> system;
    bool systemRead = false;
    for (const std::string& device : devices) {
        const QFileInfo info(QString::fromLocal8Bit(device.c_str()));
        const QString real = info.canonicalFilePath(); // empty when missing
        bool there = !real.isEmpty();
        if (there && builtIn.match(real).hasMatch()) {
            if (!systemRead) {
                system = systemPorts();
                systemRead = true;
            }
            there = system.contains(real);
        }
        present.push_back(there);
    }
    return present;
}

std::vector<FoundDevice> foundDevices() {
    const QDir dir(deviceDir());
    const bool systemDir = isSystemDeviceDir();
    const QHash<QString, QSerialPortInfo> system =
        systemDir ? systemPorts() : QHash<QString, QSerialPortInfo>();

    // Stable names of the devices that have one, by the device they lead to.
    QHash<QString, QString> stable;
    const QDir byId(dir.filePath(QStringLiteral("serial/by-id")));
    for (const QFileInfo& link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !stable.contains(target)) {
            stable.insert(target, link.fileName());
        }
    }

    std::vector<FoundDevice> found;
    QStringList seen;
    const auto add = [&](const QString& path, const QString& name) {
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real)) {
            return;
        }
        seen.append(real);
        FoundDevice d;
        const QString stableName = stable.value(real);
        d.device = local(stableName.isEmpty() ? path : byId.filePath(stableName));
        d.name = local(name);
        QString description;
        if (const auto it = system.constFind(real); it != system.constEnd()) {
            description = it->description();
            if (!it->manufacturer().isEmpty() && !description.contains(it->manufacturer())) {
                description = it->manufacturer() + QLatin1Char(' ') + description;
            }
        }
        if (description.isEmpty() && !stableName.isEmpty()) {
            description = describeStableName(stableName);
        }
        d.description = local(description.trimmed());
        found.push_back(d);
    };
    for (const char* pattern : {"ttyUSB*", "ttyACM*"}) {
        QStringList names = dir.entryList({QLatin1String(pattern)},
                                          QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return deviceNumber(a) < deviceNumber(b);
        });
        for (const QString& name : names) {
            add(dir.filePath(name), name);
        }
    }
    // Other serial devices the system lists (a board's own UART, Bluetooth),
    // but not the built-in ports, which are numbered.
    static const QRegularExpression builtIn(QStringLiteral("^ttyS[0-9]+$"));
    QStringList others;
    for (const QSerialPortInfo& info : system) {
        if (!builtIn.match(info.portName()).hasMatch()) {
            others.append(info.systemLocation());
        }
    }
    others.sort();
    for (const QString& path : others) {
        add(path, QFileInfo(path).fileName());
    }
    return found;
}

std::string realDevice(const std::string& device) {
    // A bare name is a device of /dev, as QSerialPort takes it; a path with
    // a directory, relative ones too, is taken from where the program runs.
    QString path = QString::fromLocal8Bit(device.c_str());
    if (!path.contains(QLatin1Char('/'))) {
        path.prepend(QStringLiteral("/dev/"));
    }
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? device : local(real);
}

namespace {

// A write lock over the whole device, the form every holder takes.
struct flock WholeDevice() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

// The process holding a lock on the open descriptor's device: its id, -1
// when it cannot be told, 0 for none.
int LockHolder(int fd) {
    struct flock lock = WholeDevice();
    if (::fcntl(fd, F_GETLK, &lock) != 0) {
        return -1;
    }
    return lock.l_type == F_UNLCK ? 0 : (lock.l_pid > 0 ? lock.l_pid : -1);
}

} // namespace

int holdDevice(long long handle) {
    const int fd = static_cast<int>(handle);
#ifdef TIOCNXCL
    // QSerialPort puts a terminal into exclusive mode; that mode outlives a
    // killed program and then refuses every normal user until the other
    // side of the line reopens. The lock below takes its place.
    ::ioctl(fd, TIOCNXCL);
#endif
    struct flock lock = WholeDevice();
    if (::fcntl(fd, F_SETLK, &lock) == 0) {
        return 0;
    }
    if (errno != EACCES && errno != EAGAIN) {
        return 0; // a device that takes no locks is not in anybody's use
    }
    const int holder = LockHolder(fd);
    return holder != 0 ? holder : -1;
}

int deviceHolder(const std::string& device, bool lockRefused) {
    // Looks without taking: non-blocking, no controlling terminal, and only
    // while another process has the device open, so closing it again here
    // ends nothing on the line.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EBUSY || lockRefused ? -1 : 0;
    }
    const int holder = LockHolder(fd);
    ::close(fd);
    return holder != 0 ? holder : (lockRefused ? -1 : 0);
}

// Serial devices belong to the group dialout, whose members may open them.
std::string openFailureHint(const std::string& reason) {
    return reason == std::strerror(EACCES) ? "is the user in group dialout?" : "";
}

} // namespace serialos
