// A port whose device is a local serial device, on QSerialPort, the same on
// every system. QSerialPort's write buffer, limited by the port's output
// queue size, is the output queue; its notifiers move bytes while events are
// processed, and its own waits (waitForReadyRead, waitForBytesWritten) move
// them while none are.
#include "platform/port_line.h"

#include "platform/os/serial_os.h"
#include "platform/rs232.h"

#include <QSerialPort>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace portline {

namespace {

// The system's handle of an open port as a number (a descriptor on POSIX
// systems, a pointer-sized handle on Windows).
template <typename Handle> long long HandleNumber(Handle handle) {
    if constexpr (std::is_pointer_v<Handle>) {
        return static_cast<long long>(reinterpret_cast<std::intptr_t>(handle));
    } else {
        return static_cast<long long>(handle);
    }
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

bool configure(QSerialPort& serial, const LineSettings& s) {
    static constexpr QSerialPort::Parity kParities[] = {
        QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity};
    return serial.setBaudRate(static_cast<qint32>(s.baudRate)) &&
           serial.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)) &&
           serial.setParity(kParities[s.parity]) &&
           serial.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
           serial.setFlowControl(QSerialPort::NoFlowControl);
}

class SerialLine final : public Line {
  public:
    SerialLine(int port, QSerialPort* serial) : port_(port), serial_(serial) {
        // Each connection has the device itself as context, so Close() finds
        // them all.
        QObject::connect(serial_, &QSerialPort::readyRead, serial_, [port] { LineArrived(port); });
        QObject::connect(serial_, &QSerialPort::bytesWritten, serial_,
                         [port] { LineWritten(port); });
        QObject::connect(serial_, &QSerialPort::errorOccurred, serial_,
                         [this](QSerialPort::SerialPortError error) { OnError(error); });
    }
    ~SerialLine() override {
        QObject::disconnect(serial_, nullptr, serial_, nullptr);
        if (serial_->isOpen()) {
            serial_->close();
        }
        if (InsidePortSignal()) {
            serial_->deleteLater();
        } else {
            delete serial_;
        }
    }

    std::size_t Read(char* into, std::size_t max) override {
        const qint64 buffered = serial_->bytesAvailable();
        if (buffered <= 0) {
            return 0;
        }
        const qint64 taken = serial_->read(into, std::min(static_cast<qint64>(max), buffered));
        if (serial_->bytesAvailable() > 0) {
            serial_->skip(serial_->bytesAvailable());
        }
        return taken > 0 ? static_cast<std::size_t>(taken) : 0;
    }
    void Wait(int ms) override { serial_->waitForReadyRead(ms); }
    long long Write(const char* bytes, long long count) override {
        return serial_->write(bytes, count);
    }
    long long Queued() const override { return serial_->bytesToWrite(); }
    void WaitWritten(int ms) override { serial_->waitForBytesWritten(ms); }
    // Empty QSerialPort's buffer and the driver's.
    bool DiscardInput() override { return serial_->clear(QSerialPort::Input); }
    bool DiscardOutput() override { return serial_->clear(QSerialPort::Output); }
    int SetHandshake(bool on) override {
        const bool set =
            serial_->setFlowControl(on ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
        return set ? 0 : failureCode(Stage::Configuring, serial_->error());
    }

    // A fresh look at the device after a failed transfer. A device that is
    // gone (the far side of a pseudo-terminal closed, an adapter pulled)
    // reports itself readable and then fails the read or yields nothing,
    // which QSerialPort 6.4 reports as a read or resource error; a device that
    // is still there has input or has none.
    bool Present() override {
        InSerialCall call;
        probing_ = true;
        serial_->clearError();
        serial_->waitForReadyRead(0);
        const QSerialPort::SerialPortError error = serial_->error();
        probing_ = false;
        return error != QSerialPort::ReadError && error != QSerialPort::ResourceError;
    }

    void Close() override {
        QObject::disconnect(serial_, nullptr, serial_, nullptr);
        // Closing stops the read notifier, which a hung-up device would
        // otherwise keep firing.
        serial_->close();
    }

  private:
    // QSerialPort reports its failures here, from the notifiers and from
    // inside the waits and flushes that this layer runs, so a failure is
    // judged the moment it happens, before the call that met it returns.
    void OnError(QSerialPort::SerialPortError error) {
        if (probing_ || (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
                         error != QSerialPort::ResourceError)) {
            return;
        }
        if (!Present()) {
            LineFailed(port_);
            return;
        }
        // The device is fine: the notifier announced bytes that one of this
        // layer's waits had already taken in the same pass of the event loop.
        // QSerialPort judged the empty read by whatever errno was left behind
        // and, when that looked like a vanished device, stopped watching it.
        // Setting the buffer size makes it watch again.
        serial_->setReadBufferSize(0);
    }

    int port_;
    QSerialPort* serial_;
    bool probing_ = false; // Present() is looking at the device
};

} // namespace

int OpenSerialLine(int port, const std::string& device, const LineSettings& settings,
                   std::unique_ptr<Line>& line, std::string& failure, int& holder) {
    holder = 0;
    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(QString::fromLocal8Bit(device.c_str()));
    if (!serial->open(QIODevice::ReadWrite)) {
        failure = serial->errorString().toLocal8Bit().toStdString();
        // QSerialPort refuses a device whose lock file another live program
        // holds as a permission error; its text is the only sign.
        const bool lockRefused = serial->errorString().contains(QLatin1String("locking"));
        holder = serialos::deviceHolder(device, lockRefused);
        return holder != 0 ? CannotOpenPortErr : failureCode(Stage::Opening, serial->error());
    }
    if ((holder = serialos::holdDevice(HandleNumber(serial->handle()))) != 0) {
        serial->close();
        failure = "in use";
        return CannotOpenPortErr;
    }
    // Set one by one after opening, so that a refused setting is told apart
    // from a refused device. Modem lines are left alone: a pseudo-terminal
    // has none.
    if (!configure(*serial, settings)) {
        failure = serial->errorString().toLocal8Bit().toStdString();
        const int code = failureCode(Stage::Configuring, serial->error());
        serial->close();
        return code;
    }
    line = std::make_unique<SerialLine>(port, serial.release());
    return 0;
}

} // namespace portline
