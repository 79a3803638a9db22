// The serial-port layer on QSerialPort, the same on every system.
//
// Each open port keeps its own input queue, and QSerialPort's write buffer,
// limited to the output queue's size, is its output queue. Bytes move between
// the queues and the driver in two ways: QSerialPort's notifiers, while events
// are processed, and QSerialPort's own waits (waitForReadyRead,
// waitForBytesWritten), which the calls below run without an event loop. So
// ComWrt hands a request to the driver at once, and GetInQLen and ComRd see
// input that arrived while no event loop ran.
//
// The receive callback is never called from inside a serial call. Bytes that
// event processing delivers are told to it at once; bytes that arrive during a
// serial call (QSerialPort's waits emit the same signals) only post a check,
// which runs later in event processing and looks at the queue as it is then.
// A reader that takes an answer with ComRd before events are processed
// therefore keeps it.
#include "platform/rs232.h"

#include "platform/os/serial_os.h"
#include "platform/utility.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDefaultTimeoutSeconds = 5.0;
constexpr double kMaxTimeoutSeconds = 1.0e6;
constexpr int kDefaultQueueSize = 4096;
constexpr int kMaxQueueSize = 1 << 20;
constexpr int kKnownEvents = LWRS_RXFLAG | LWRS_TXEMPTY | LWRS_RECEIVE;

struct Port {
    int number = 0;
    QSerialPort* serial = nullptr; // null while the port is closed
    bool failed = false;           // the device vanished or broke while open
    bool probing = false;          // devicePresent() is looking at the device
    double timeoutSeconds = kDefaultTimeoutSeconds;
    // The input queue: its size is the queue's capacity, the first
    // inputLength bytes are waiting, oldest first.
    std::vector<char> input;
    std::size_t inputLength = 0;
    // Bytes QSerialPort may hold for writing at most.
    qint64 outputSize = kDefaultQueueSize;
    // A ComWrt queued bytes and the queue has not run empty since.
    bool outputWaiting = false;

    ComCallback callback = nullptr;
    void* callbackData = nullptr;
    int eventMask = 0;
    int notifyCount = 1;
    char eventChar = 0;
    // What happened since the callback last heard of it.
    bool bytesArrived = false;
    bool eventCharArrived = false;
    bool outputEmptied = false;
    bool checkPosted = false;
    // Renewed at every open, close and failure; a check posted under an
    // earlier value belongs to a port that no longer exists and is dropped.
    unsigned generation = 0;
};

std::array<Port, MAX_COM_PORT + 1> ports; // index 0 is not a port
unsigned lastGeneration = 0;

// Serial calls under way that may run QSerialPort's waits (which emit the
// port's signals), and callbacks running straight from a port's signal.
int serialCalls = 0;
int signalCallbacks = 0;

struct InSerialCall {
    InSerialCall() { ++serialCalls; }
    ~InSerialCall() { --serialCalls; }
    InSerialCall(const InSerialCall&) = delete;
    InSerialCall& operator=(const InSerialCall&) = delete;
};

// The system's handle of an open port as a number (a descriptor on POSIX
// systems, a pointer-sized handle on Windows).
template <typename Handle> long long HandleNumber(Handle handle) {
    if constexpr (std::is_pointer_v<Handle>) {
        return static_cast<long long>(reinterpret_cast<std::intptr_t>(handle));
    } else {
        return static_cast<long long>(handle);
    }
}

bool validNumber(int port) {
    return port >= 1 && port <= MAX_COM_PORT;
}

// Where an opening failed decides which code it gets.
enum class Stage { Opening, Configuring };

struct FailureCodes {
    QSerialPort::SerialPortError error;
    int opening;
    int configuring;
};

// Opening: a device that exists but refuses to open (permission, busy, not a
// terminal, a directory) cannot be opened. Configuring: the device took the
// port but not the settings. Anything else is unexpected.
constexpr FailureCodes kFailureCodes[] = {
    {QSerialPort::DeviceNotFoundError, NoPortFoundErr, NoPortFoundErr},
    {QSerialPort::PermissionError, CannotOpenPortErr, InvalidParameterErr},
    {QSerialPort::OpenError, CannotOpenPortErr, InvalidParameterErr},
    {QSerialPort::UnsupportedOperationError, CannotOpenPortErr, InvalidParameterErr},
    {QSerialPort::UnknownError, CannotOpenPortErr, InvalidParameterErr},
    {QSerialPort::ReadError, UnknownSysErr, UnknownIOErr},
    {QSerialPort::WriteError, UnknownSysErr, UnknownIOErr},
    {QSerialPort::ResourceError, UnknownSysErr, UnknownIOErr},
    {QSerialPort::TimeoutError, UnknownSysErr, UnknownSysErr},
    {QSerialPort::NotOpenError, UnknownSysErr, PortNotOpenErr},
};

// The one place where failures to open or set up a port become result codes.
int failureCode(Stage stage, QSerialPort::SerialPortError error) {
    for (const FailureCodes& row : kFailureCodes) {
        if (row.error == error) {
            return stage == Stage::Opening ? row.opening : row.configuring;
        }
    }
    return UnknownSysErr;
}

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Whole milliseconds left, rounded up so that a wait never ends just short of
// the deadline and turns into a spin; 0 when the deadline has passed.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void runCheck(int number, unsigned generation);

void scheduleCheck(Port& p) {
    if (p.checkPosted || p.callback == nullptr) {
        return;
    }
    p.checkPosted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [number = p.number, generation = p.generation] { runCheck(number, generation); },
        Qt::QueuedConnection);
}

// Tells the callback what a port's signal just reported: at once from event
// processing, saving a pass of it before the program sees an answer; by a
// posted check from inside a serial call.
void announce(Port& p) {
    if (serialCalls > 0) {
        scheduleCheck(p);
        return;
    }
    ++signalCallbacks;
    runCheck(p.number, p.generation);
    --signalCallbacks;
}

// Takes note of count bytes just placed after the waiting ones.
void acceptInput(Port& p, std::size_t count) {
    const char* fresh = p.input.data() + p.inputLength;
    if (std::memchr(fresh, static_cast<unsigned char>(p.eventChar), count) != nullptr) {
        p.eventCharArrived = true;
    }
    p.inputLength += count;
    p.bytesArrived = true;
}

// Moves what QSerialPort has buffered into the input queue. Bytes that do not
// fit are dropped, as a full receiver would lose them. True when bytes came.
bool drainSerialBuffer(Port& p) {
    const qint64 buffered = p.serial->bytesAvailable();
    if (buffered <= 0) {
        return false;
    }
    const auto room = static_cast<qint64>(p.input.size() - p.inputLength);
    const qint64 taken = p.serial->read(p.input.data() + p.inputLength, std::min(room, buffered));
    if (taken > 0) {
        acceptInput(p, static_cast<std::size_t>(taken));
    }
    if (p.serial->bytesAvailable() > 0) {
        p.serial->skip(p.serial->bytesAvailable());
    }
    return taken > 0;
}

// Stops the port's signals from reaching this layer.
void disconnectPort(Port& p) {
    QObject::disconnect(p.serial, nullptr, p.serial, nullptr);
}

// Ends the use of a device that has vanished or broken: the port stays
// "open" for the program, but every call on it fails until it is closed.
int deviceFailed(Port& p) {
    if (!p.failed) {
        p.failed = true;
        p.inputLength = 0;
        p.generation = ++lastGeneration;
        p.checkPosted = false;
        disconnectPort(p);
        // Closing stops the read notifier, which a hung-up device would
        // otherwise keep firing.
        p.serial->close();
    }
    return UnknownIOErr;
}

// A fresh look at the device after a failed transfer. A device that is gone
// (the far side of a pseudo-terminal closed, an adapter pulled) reports
// itself readable and then fails the read or yields nothing, which
// QSerialPort 6.4 reports as a read or resource error; a device that is
// still there has input or has none.
bool devicePresent(Port& p) {
    InSerialCall call;
    p.probing = true;
    p.serial->clearError();
    p.serial->waitForReadyRead(0);
    const QSerialPort::SerialPortError error = p.serial->error();
    p.probing = false;
    return error != QSerialPort::ReadError && error != QSerialPort::ResourceError;
}

// After a QSerialPort call that failed: ends the port's use when the device
// is gone. The call's result is UnknownIOErr either way.
int callFailed(Port& p) {
    if (!p.failed && !devicePresent(p)) {
        deviceFailed(p);
    }
    return UnknownIOErr;
}

// Lets QSerialPort move bytes between the driver and its buffers for up to
// timeoutMs milliseconds (0: only what is there now), until input arrives,
// then takes the input into the queue. Queued output goes to the driver on
// the way. Returns false when the device has failed.
bool receive(Port& p, int timeoutMs) {
    InSerialCall call;
    p.serial->waitForReadyRead(timeoutMs);
    if (p.failed) {
        return false;
    }
    if (drainSerialBuffer(p)) {
        announce(p);
    }
    return true;
}

// Raises LWRS_TXEMPTY once the driver has taken every byte ComWrt queued.
void noteOutputTaken(Port& p) {
    if (p.outputWaiting && p.serial->bytesToWrite() == 0) {
        p.outputWaiting = false;
        p.outputEmptied = true;
        announce(p);
    }
}

int takeInput(Port& p, char* buffer, int count) {
    const std::size_t taken = std::min(static_cast<std::size_t>(count), p.inputLength);
    if (taken > 0) {
        std::memcpy(buffer, p.input.data(), taken);
        std::memmove(p.input.data(), p.input.data() + taken, p.inputLength - taken);
        p.inputLength -= taken;
    }
    return static_cast<int>(taken);
}

// The state of a usable port, or the error code for the call to return.
int usablePort(int port, Port*& usable) {
    if (!validNumber(port)) {
        return InvalidPortNum;
    }
    Port& p = ports[port];
    if (p.serial == nullptr) {
        return PortNotOpenErr;
    }
    if (p.failed) {
        return UnknownIOErr;
    }
    usable = &p;
    return 0;
}

// Runs in event processing: tells the callback what happened since it last
// heard, judging the queue as it is now, not as it was when the check was
// posted.
void runCheck(int number, unsigned generation) {
    Port& p = ports[number];
    if (p.generation != generation) {
        return;
    }
    p.checkPosted = false;
    if (p.serial == nullptr || p.failed || p.callback == nullptr) {
        return;
    }
    drainSerialBuffer(p);
    int events = 0;
    // A callback that leaves the bytes waiting hears of them again only when
    // more arrive.
    if ((p.eventMask & LWRS_RECEIVE) != 0 && p.bytesArrived &&
        p.inputLength >= static_cast<std::size_t>(p.notifyCount)) {
        events |= LWRS_RECEIVE;
        p.bytesArrived = false;
    }
    if ((p.eventMask & LWRS_RXFLAG) != 0 && p.eventCharArrived) {
        events |= LWRS_RXFLAG;
    }
    p.eventCharArrived = false;
    if ((p.eventMask & LWRS_TXEMPTY) != 0 && p.outputEmptied) {
        events |= LWRS_TXEMPTY;
    }
    p.outputEmptied = false;
    if (events != 0) {
        p.callback(number, events, p.callbackData);
    }
}

// QSerialPort reports its failures here, from the notifiers and from inside
// the waits and flushes that this layer runs, so a failure is judged the
// moment it happens, before the call that met it returns.
void onSerialError(int number, QSerialPort::SerialPortError error) {
    Port& p = ports[number];
    if (p.serial == nullptr || p.failed || p.probing) {
        return;
    }
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
        error != QSerialPort::ResourceError) {
        return;
    }
    if (!devicePresent(p)) {
        deviceFailed(p);
        return;
    }
    // The device is fine: the notifier announced bytes that one of this
    // layer's waits had already taken in the same pass of the event loop.
    // QSerialPort judged the empty read by whatever errno was left behind
    // and, when that looked like a vanished device, stopped watching it.
    // Setting the buffer size makes it watch again.
    p.serial->setReadBufferSize(0);
}

bool configure(QSerialPort& serial, long baudRate, int parity, int dataBits, int stopBits) {
    static constexpr QSerialPort::Parity kParities[] = {
        QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity};
    return serial.setBaudRate(static_cast<qint32>(baudRate)) &&
           serial.setDataBits(static_cast<QSerialPort::DataBits>(dataBits)) &&
           serial.setParity(kParities[parity]) &&
           serial.setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
           serial.setFlowControl(QSerialPort::NoFlowControl);
}

// Serial devices ListComPorts found, by the port number each was given
// (empty: none), and the system's reason for each port's last failed open.
struct FoundPort {
    std::string device;
    std::string name;
    std::string description;
};
std::array<FoundPort, MAX_COM_PORT + 1> foundPorts;
std::array<std::string, MAX_COM_PORT + 1> openFailures;
// Who held each port at its last failed open (GetComPortHolder).
std::array<int, MAX_COM_PORT + 1> openHolders;

// Devices given to ports by SetComPortDevice; empty: the port's own device.
std::array<std::string, MAX_COM_PORT + 1> g_deviceGiven;

std::string portDevice(int port) {
    const FoundPort& f = foundPorts[port];
    if (!g_deviceGiven[port].empty()) {
        return g_deviceGiven[port];
    }
    return f.device.empty() ? serialos::numberedDevice(port) : f.device;
}

// MX12_COM<n> is set, or --device named the port's device: the number is
// the operator's, never handed out.
bool namedByOperator(int port) {
    if (!g_deviceGiven[port].empty()) {
        return true;
    }
    const std::string variable = "MX12_COM" + std::to_string(port);
    const char* named = std::getenv(variable.c_str());
    return named != nullptr && named[0] != '\0';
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

// 0 means the default size.
bool validQueueSize(int size) {
    return size >= 0 && size <= kMaxQueueSize;
}

} // namespace

int SetComPortDevice(int port, const char* device) {
    if (!validNumber(port)) {
        return InvalidPortNum;
    }
    g_deviceGiven[port] = device != nullptr ? device : "";
    return 0;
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

bool ComPortDeviceGiven(int port) {
    return validNumber(port) && !g_deviceGiven[port].empty();
}

int GetComPortHolder(int port) {
    return validNumber(port) ? openHolders[port] : 0;
}

int GetComOpenFailure(int port, char* reason, std::size_t size) {
    if (!validNumber(port)) {
        return InvalidPortNum;
    }
    if (reason == nullptr || size == 0) {
        return InvalidParameterErr;
    }
    const std::string& failure = openFailures[port];
    const std::string hint = serialos::openFailureHint(failure);
    CopyBounded(reason, size, hint.empty() ? failure : failure + " - " + hint);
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
    const std::vector<bool> present = serialos::devicesPresent(numbered);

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

int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
    if (!validNumber(port)) {
        return InvalidPortNum;
    }
    CloseCom(port);
    openFailures[port].clear();
    openHolders[port] = 0;
    if (baudRate <= 0 || baudRate > INT32_MAX || parity < 0 || parity > 2 || dataBits < 5 ||
        dataBits > 8 || stopBits < 1 || stopBits > 2 || !validQueueSize(inputQueueSize) ||
        !validQueueSize(outputQueueSize)) {
        return InvalidParameterErr;
    }
    // The read notifier and the posted checks need the Qt application.
    if (QCoreApplication::instance() == nullptr) {
        return UnknownSysErr;
    }
    // The device is opened by its real name, every link resolved: the
    // locks that keep a second program off the line then hold whichever of
    // its names the other program used.
    const std::string name = serialos::realDevice(
        deviceName != nullptr && deviceName[0] != '\0' ? deviceName : portDevice(port));
    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(QString::fromLocal8Bit(name.c_str()));
    std::string& failure = openFailures[port];
    if (!serial->open(QIODevice::ReadWrite)) {
        failure = serial->errorString().toLocal8Bit().toStdString();
        // QSerialPort refuses a device whose lock file another live program
        // holds as a permission error; its text is the only sign.
        const bool lockRefused = serial->errorString().contains(QLatin1String("locking"));
        openHolders[port] = serialos::deviceHolder(name, lockRefused);
        return openHolders[port] != 0 ? CannotOpenPortErr
                                      : failureCode(Stage::Opening, serial->error());
    }
    if (const int holder = serialos::holdDevice(HandleNumber(serial->handle())); holder != 0) {
        serial->close();
        failure = "in use";
        openHolders[port] = holder;
        return CannotOpenPortErr;
    }
    // Set one by one after opening, so that a refused setting is told apart
    // from a refused device. Modem lines are left alone: a pseudo-terminal
    // has none.
    if (!configure(*serial, baudRate, parity, dataBits, stopBits)) {
        failure = serial->errorString().toLocal8Bit().toStdString();
        const int code = failureCode(Stage::Configuring, serial->error());
        serial->close();
        return code;
    }
    failure.clear();

    Port& p = ports[port];
    p = Port{};
    p.number = port;
    p.generation = ++lastGeneration;
    p.input.resize(
        static_cast<std::size_t>(inputQueueSize > 0 ? inputQueueSize : kDefaultQueueSize));
    if (outputQueueSize > 0) {
        p.outputSize = outputQueueSize;
    }
    p.serial = serial.release();
    // Each connection has the port itself as context, so disconnectPort()
    // finds them all.
    QObject::connect(p.serial, &QSerialPort::readyRead, p.serial, [port] {
        Port& q = ports[port];
        if (q.serial != nullptr && !q.failed && drainSerialBuffer(q)) {
            announce(q);
        }
    });
    QObject::connect(p.serial, &QSerialPort::bytesWritten, p.serial, [port] {
        Port& q = ports[port];
        if (q.serial != nullptr && !q.failed) {
            noteOutputTaken(q);
        }
    });
    QObject::connect(p.serial, &QSerialPort::errorOccurred, p.serial,
                     [port](QSerialPort::SerialPortError error) { onSerialError(port, error); });
    return 0;
}

int CloseCom(int port) {
    if (!validNumber(port)) {
        return InvalidPortNum;
    }
    Port& p = ports[port];
    if (p.serial != nullptr) {
        disconnectPort(p);
        if (p.serial->isOpen()) {
            p.serial->close();
        }
        // A callback called from a port's signal may close the port while
        // QSerialPort is still inside that signal.
        if (signalCallbacks > 0) {
            p.serial->deleteLater();
        } else {
            delete p.serial;
        }
    }
    p = Port{};
    p.number = port;
    p.generation = ++lastGeneration;
    return 0;
}

int SetComTime(int port, double timeoutSeconds) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    if (!(timeoutSeconds >= 0.0 && timeoutSeconds <= kMaxTimeoutSeconds)) {
        return InvalidParameterErr;
    }
    p->timeoutSeconds = timeoutSeconds;
    return 0;
}

int SetCTSMode(int port, int mode) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    if (mode != 0 && mode != 1) {
        return InvalidParameterErr;
    }
    const bool set = p->serial->setFlowControl(mode == 0 ? QSerialPort::NoFlowControl
                                                         : QSerialPort::HardwareControl);
    if (p->failed) {
        return UnknownIOErr;
    }
    return set ? 0 : failureCode(Stage::Configuring, p->serial->error());
}

int FlushInQ(int port) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    // Empties QSerialPort's buffer and the driver's.
    if (!p->serial->clear(QSerialPort::Input)) {
        return callFailed(*p);
    }
    p->inputLength = 0;
    p->bytesArrived = false;
    p->eventCharArrived = false;
    return 0;
}

int FlushOutQ(int port) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    // Empties the output queue and what the driver has not sent.
    if (!p->serial->clear(QSerialPort::Output)) {
        return callFailed(*p);
    }
    p->outputWaiting = false;
    return 0;
}

int ComWrt(int port, const char* buffer, int count) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    if (count < 0 || (count > 0 && buffer == nullptr)) {
        return InvalidParameterErr;
    }
    InSerialCall call;
    const Clock::time_point deadline = deadlineAfter(p->timeoutSeconds);
    int queued = 0;
    for (;;) {
        const qint64 room = p->outputSize - p->serial->bytesToWrite();
        if (queued < count && room > 0) {
            const qint64 taken =
                p->serial->write(buffer + queued, std::min<qint64>(room, count - queued));
            queued += taken > 0 ? static_cast<int>(taken) : 0;
            p->outputWaiting = true;
        }
        if (p->serial->bytesToWrite() == 0) {
            break;
        }
        // Hands the queue to the driver, waiting for room while it is full.
        // What it has not taken when the time is up stays queued and follows
        // with the next serial call or event processing.
        const int left = millisecondsLeft(deadline);
        if (left == 0) {
            break;
        }
        p->serial->waitForBytesWritten(left);
        if (p->failed) {
            return UnknownIOErr;
        }
    }
    noteOutputTaken(*p);
    if (queued < count) {
        return queued > 0 ? queued : TimeOutErr;
    }
    return count;
}

int ComRd(int port, char* buffer, int count) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    if (count < 0 || (count > 0 && buffer == nullptr)) {
        return InvalidParameterErr;
    }
    const auto wanted = static_cast<std::size_t>(count);
    if (p->inputLength < wanted && !receive(*p, 0)) {
        return UnknownIOErr;
    }
    const Clock::time_point deadline = deadlineAfter(p->timeoutSeconds);
    // A full queue cannot grow: what it holds is all there will be.
    while (p->inputLength < wanted && p->inputLength < p->input.size()) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) {
            break;
        }
        if (!receive(*p, left)) {
            return UnknownIOErr;
        }
    }
    return takeInput(*p, buffer, count);
}

int WaitInQLen(int port, int count, double maxWaitSeconds) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    if (!(maxWaitSeconds >= 0.0 && maxWaitSeconds <= kMaxTimeoutSeconds)) {
        return InvalidParameterErr;
    }
    if (!receive(*p, 0)) {
        return UnknownIOErr;
    }
    const auto wanted = static_cast<std::size_t>(std::max(count, 0));
    const Clock::time_point deadline = deadlineAfter(maxWaitSeconds);
    // A full queue cannot grow: what it holds is all there will be.
    while (p->inputLength < wanted && p->inputLength < p->input.size()) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) {
            break;
        }
        if (!receive(*p, left)) {
            return UnknownIOErr;
        }
    }
    return static_cast<int>(p->inputLength);
}

int GetInQLen(int port) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    if (!receive(*p, 0)) {
        return UnknownIOErr;
    }
    return static_cast<int>(p->inputLength);
}

int ComPeek(int port, char* buffer, int count) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    if (count < 0 || (count > 0 && buffer == nullptr)) {
        return InvalidParameterErr;
    }
    if (!receive(*p, 0)) {
        return UnknownIOErr;
    }
    const std::size_t n = std::min(static_cast<std::size_t>(count), p->inputLength);
    if (n > 0) {
        std::memcpy(buffer, p->input.data(), n);
    }
    return static_cast<int>(n);
}

int InstallComCallback(int port, int eventMask, int notifyCount, int eventChar,
                       ComCallback callback, void* callbackData) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    if ((eventMask & ~kKnownEvents) != 0) {
        return InvalidParameterErr;
    }
    const bool installing = eventMask != 0 && callback != nullptr;
    if (installing) {
        if ((eventMask & LWRS_RECEIVE) != 0 &&
            (notifyCount < 1 || static_cast<std::size_t>(notifyCount) > p->input.size())) {
            return InvalidParameterErr;
        }
        if ((eventMask & LWRS_RXFLAG) != 0 && (eventChar < 0 || eventChar > 255)) {
            return InvalidParameterErr;
        }
        // Bytes already with the driver arrived before the callback; taking
        // them in now keeps them from counting as new.
        if (!receive(*p, 0)) {
            return UnknownIOErr;
        }
    }
    p->callback = installing ? callback : nullptr;
    p->callbackData = installing ? callbackData : nullptr;
    p->eventMask = installing ? eventMask : 0;
    p->notifyCount = notifyCount;
    p->eventChar = static_cast<char>(eventChar);
    p->bytesArrived = false;
    p->eventCharArrived = false;
    p->outputEmptied = false;
    return 0;
}
