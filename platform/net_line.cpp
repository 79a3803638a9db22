// A port whose device sits behind a serial device server on the network:
// raw TCP (socket://), or telnet with the com-port option (rfc2217://), on
// QTcpSocket. Requests leave at once (no Nagle delay), answers are
// acknowledged at once (a server with Nagle's algorithm on sends the rest of
// an answer only then), and keep-alive notices a server that went away while
// the line was idle.
//
// The open is bounded: looking the host up, connecting and, for RFC 2217,
// agreeing on the options and setting the line take at most kOpenSeconds
// together, however the network or the server behaves.
#include "platform/port_line.h"

#include "platform/events.h"
#include "platform/os/net_os.h"
#include "platform/rs232.h"
#include "platform/telnet.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace portline {

namespace {

using Clock = std::chrono::steady_clock;

// The longest an open may take, look-up and negotiation included.
constexpr double kOpenSeconds = 2.5;
// How long an open waits for the server to confirm the line's settings. A
// server that answers later (or never, as some do for the flow control) is
// taken as it is; its late answers are taken out of the data like any other
// telnet command.
constexpr double kConfirmSeconds = 1.0;
// Keep-alive: a silent server is given up after about 10 s.
constexpr int kKeepIdle = 5, kKeepInterval = 1, kKeepProbes = 5;
// The waits of an open look at StopSignalled() this often, so that Ctrl-C
// ends a command that is still connecting at once.
constexpr int kSliceMs = 100;
// What an open that a stop signal ended says.
constexpr const char* kInterrupted = "interrupted";
// The longest a port closing waits for the server to close too, and what it
// adds to the time the last request takes on the server's serial line.
constexpr int kFinishMs = 200;
constexpr int kLineMarginMs = 5;
// The data bytes kept for the server's parting words.
constexpr std::size_t kTailSize = 96;
// What ser2net writes to a client it drops for a newer one (kickolduser).
constexpr const char* kKickText = "kicked off, new user is coming";

Clock::time_point After(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

// The addresses of `host`, looked up on a thread of its own so that a name
// service that does not answer cannot hold the open past its deadline; a
// look-up still running then is left to end by itself. Returns 0 or an
// RS232Error with the reason in `failure`.
int LookUp(const QString& host, Clock::time_point deadline, QList<QHostAddress>& addresses,
           std::string& failure) {
    QHostAddress literal;
    if (literal.setAddress(host)) {
        addresses = {literal};
        return 0;
    }
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        QHostInfo info;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, host] {
        QHostInfo info = QHostInfo::fromName(host);
        const std::lock_guard lock(shared->mutex);
        shared->info = std::move(info);
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    while (!shared->finished) {
        if (StopSignalled()) {
            failure = kInterrupted;
            return UnknownSysErr;
        }
        if (Clock::now() >= deadline) {
            failure = "the name service did not answer within " + Seconds(kOpenSeconds);
            return TimeOutErr;
        }
        shared->done.wait_until(
            lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(kSliceMs)));
    }
    if (shared->info.error() != QHostInfo::NoError || shared->info.addresses().isEmpty()) {
        failure = shared->info.errorString().toLocal8Bit().toStdString();
        return NoPortFoundErr;
    }
    addresses = shared->info.addresses();
    return 0;
}

class NetLine final : public Line {
  public:
    NetLine(int port, bool rfc2217) : port_(port), rfc2217_(rfc2217), socket_(new QTcpSocket) {}
    ~NetLine() override {
        QObject::disconnect(socket_, nullptr, socket_, nullptr);
        Finish();
        socket_->abort();
        if (InsidePortSignal()) {
            socket_->deleteLater();
        } else {
            delete socket_;
        }
    }

    int Open(const deviceurl::DeviceUrl& url, const LineSettings& settings, std::string& failure);

    std::size_t Read(char* into, std::size_t max) override {
        std::size_t copied = 0;
        if (!pending_.empty()) {
            copied = std::min(max, pending_.size());
            std::memcpy(into, pending_.data(), copied);
            pending_.clear();
        }
        data_.clear();
        Take(data_);
        const std::size_t more = std::min(max - copied, data_.size());
        std::memcpy(into + copied, data_.data(), more);
        return copied + more;
    }

    void Wait(int ms) override {
        ++waiting_;
        socket_->waitForReadyRead(ms);
        --waiting_;
        ReportLoss();
    }

    long long Write(const char* bytes, long long count) override {
        // The server puts the bytes on its serial line at the line's pace.
        const auto onLine = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(count) * 10.0 / baud_));
        lineFreeAt_ = std::max(lineFreeAt_, Clock::now()) + onLine;
        if (rfc2217_) {
            std::string escaped;
            telnet::Escape(bytes, static_cast<std::size_t>(count), escaped);
            Send(escaped);
            return count;
        }
        const qint64 taken = socket_->write(bytes, count);
        socket_->flush();
        return taken;
    }

    long long Queued() const override { return socket_->bytesToWrite(); }

    void WaitWritten(int ms) override {
        ++waiting_;
        socket_->waitForBytesWritten(ms);
        --waiting_;
        ReportLoss();
    }

    bool DiscardInput() override {
        // Brings in what the system holds; it lands in the input queue, which
        // the caller empties next.
        Wait(0);
        pending_.clear();
        return Present();
    }

    // What the system has taken is on its way and cannot be called back.
    bool DiscardOutput() override { return Present(); }

    int SetHandshake(bool on) override {
        if (!rfc2217_) {
            return on ? InvalidParameterErr : 0;
        }
        Send(telnet_.SetControl(on));
        return 0;
    }

    bool Present() override {
        return !lost_ && socket_->state() == QAbstractSocket::ConnectedState;
    }

    void Close() override {
        QObject::disconnect(socket_, nullptr, socket_, nullptr);
        socket_->abort();
    }

    std::string LossReason() const override { return loss_; }

  private:
    // Ends a connection that still works so that the last request written
    // reaches the device: a socket closed while the server's bytes wait
    // unread in it sends a reset, and a server that gets one drops what it
    // has not passed on yet. So this side ends its sending, then reads
    // until the server closes too, at most kFinishMs more.
    void Finish() {
        if (!Present()) {
            return;
        }
        // A server that sees the end of the data while it still sends the
        // last request on its serial line may drop the rest (ser2net does),
        // so the end waits until the request had its time on the line.
        const auto sent = lineFreeAt_ + std::chrono::milliseconds(kLineMarginMs);
        if (sent > Clock::now()) {
            std::this_thread::sleep_until(
                std::min(sent, Clock::now() + std::chrono::milliseconds(kFinishMs)));
        }
        const auto until = Clock::now() + std::chrono::milliseconds(kFinishMs);
        socket_->flush();
        if (socket_->bytesToWrite() > 0) {
            socket_->waitForBytesWritten(MsLeft(until));
        }
        netos::EndSending(socket_->socketDescriptor());
        while (socket_->state() == QAbstractSocket::ConnectedState && MsLeft(until) > 0) {
            socket_->waitForReadyRead(MsLeft(until));
            socket_->readAll();
        }
    }

    void Send(const std::string& bytes) {
        socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket_->flush();
    }

    // Takes in what the socket holds, appending the line's data to `data`
    // and, for RFC 2217, answering the server's requests.
    void Take(std::string& data) {
        const std::size_t before = data.size();
        const qint64 available = socket_->bytesAvailable();
        if (available <= 0) {
            return;
        }
        netos::AcknowledgeAtOnce(socket_->socketDescriptor());
        if (rfc2217_) {
            const QByteArray raw = socket_->read(available);
            std::string reply;
            telnet_.Receive(raw.constData(), static_cast<std::size_t>(raw.size()), data, reply);
            if (!reply.empty()) {
                Send(reply);
            }
        } else {
            data.resize(before + static_cast<std::size_t>(available));
            const qint64 n = socket_->read(data.data() + before, available);
            data.resize(before + static_cast<std::size_t>(std::max<qint64>(n, 0)));
        }
        tail_.append(data, before, std::string::npos);
        if (tail_.size() > kTailSize) {
            tail_.erase(0, tail_.size() - kTailSize);
        }
    }

    // Notes that the connection has ended, and why, once.
    void NoteLoss() {
        if (lost_) {
            return;
        }
        lost_ = true;
        std::string rest;
        Take(rest);
        if (socket_->error() != QAbstractSocket::RemoteHostClosedError &&
            socket_->error() != QAbstractSocket::UnknownSocketError) {
            loss_ = socket_->errorString().toLocal8Bit().toStdString();
            return;
        }
        if (tail_.find(kKickText) != std::string::npos) {
            loss_ = "the server gave the line to another client";
            return;
        }
        loss_ = "the server closed the connection";
        const std::string words = PartingWords();
        if (!words.empty()) {
            loss_ += ": \"" + words + "\"";
        } else {
            loss_ += " (it stopped, or gave the line to another client)";
        }
    }

    // The last line of text the server wrote before it closed, when the data
    // ended with one ("Port already in use"); empty otherwise.
    std::string PartingWords() const {
        std::string text = tail_;
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
            text.pop_back();
        }
        if (text.size() == tail_.size()) {
            return {};
        }
        const std::size_t start = text.find_last_of("\r\n");
        text = start == std::string::npos ? text : text.substr(start + 1);
        for (char c : text) {
            if (c < 0x20 || c > 0x7e) {
                return {};
            }
        }
        return text;
    }

    // Tells the port its device failed, once the socket's own wait is over.
    void ReportLoss() {
        if (!lost_ && socket_->state() != QAbstractSocket::ConnectedState) {
            NoteLoss();
        }
        if (lost_ && !reported_ && waiting_ == 0 && connected_) {
            reported_ = true;
            LineFailed(port_);
        }
    }

    void ConnectSignals() {
        connected_ = true;
        const int port = port_;
        QObject::connect(socket_, &QIODevice::readyRead, socket_, [port] { LineArrived(port); });
        QObject::connect(socket_, &QIODevice::bytesWritten, socket_, [port] { LineWritten(port); });
        QObject::connect(socket_, &QAbstractSocket::disconnected, socket_,
                         [this] { ReportLoss(); });
        QObject::connect(socket_, &QAbstractSocket::errorOccurred, socket_,
                         [this](QAbstractSocket::SocketError) { ReportLoss(); });
    }

    int Connect(const deviceurl::DeviceUrl& url, Clock::time_point deadline, std::string& failure);
    int Negotiate(const LineSettings& settings, Clock::time_point deadline, std::string& failure);
    // During the open: waits until `deadline` for the server's next bytes
    // and takes them in. 0, or the failure of a closed connection or the
    // time-out.
    int AwaitServer(Clock::time_point deadline, std::string& failure);

    int port_;
    bool rfc2217_;
    double baud_ = 19200; // of the server's serial line
    // When the server's serial line has sent all that was written, at the
    // earliest.
    Clock::time_point lineFreeAt_{};
    QTcpSocket* socket_;
    telnet::ComPortClient telnet_;
    std::string pending_; // data that came during the open
    std::string data_;    // Read's scratch
    std::string tail_;    // the last data bytes, for the server's parting words
    std::string loss_;
    bool lost_ = false;
    bool reported_ = false;
    bool connected_ = false; // open, and its signals reach the port
    int waiting_ = 0;        // inside one of the socket's own waits
};

int NetLine::Connect(const deviceurl::DeviceUrl& url, Clock::time_point deadline,
                     std::string& failure) {
    QList<QHostAddress> addresses;
    if (const int result = LookUp(QString::fromStdString(url.host), deadline, addresses, failure)) {
        return result;
    }
    // A name may stand for several addresses (IPv6 and IPv4): each is tried
    // while time is left. The attempt is the system's own, watched here in
    // slices, since Qt's wait can neither look at a stop signal nor be
    // resumed; the socket it makes is handed to Qt once it is connected.
    int code = CannotOpenPortErr;
    for (const QHostAddress& address : addresses) {
        const long long fd =
            netos::StartConnect(address.toString().toStdString(), url.port, failure);
        if (fd < 0) {
            continue;
        }
        bool ended = false;
        while (!ended && MsLeft(deadline) > 0 && !StopSignalled()) {
            ended = netos::WaitWritable(fd, std::min(kSliceMs, MsLeft(deadline)));
        }
        const int error = ended ? netos::ConnectResult(fd, failure) : -1;
        if (error == 0 && socket_->setSocketDescriptor(static_cast<qintptr>(fd))) {
            return 0;
        }
        netos::CloseSocket(fd);
        if (!ended) {
            failure =
                StopSignalled() ? kInterrupted : "no connection within " + Seconds(kOpenSeconds);
            return StopSignalled() ? UnknownSysErr : TimeOutErr;
        }
        if (error == 0) {
            failure = socket_->errorString().toLocal8Bit().toStdString();
        }
        code = CannotOpenPortErr;
        // The next address may answer where this one refused or had no
        // route; anything else ends the attempts.
        if (!netos::IsRefused(error) && !netos::IsUnreachable(error)) {
            break;
        }
    }
    return code;
}

int NetLine::AwaitServer(Clock::time_point deadline, std::string& failure) {
    const int left = MsLeft(deadline);
    if (left == 0) {
        return TimeOutErr;
    }
    if (StopSignalled()) {
        failure = kInterrupted;
        return UnknownSysErr;
    }
    socket_->waitForReadyRead(std::min(left, kSliceMs));
    Take(pending_);
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        NoteLoss();
        failure = loss_;
        return CannotOpenPortErr;
    }
    return 0;
}

int NetLine::Negotiate(const LineSettings& settings, Clock::time_point deadline,
                       std::string& failure) {
    Send(telnet_.Start());
    while (!telnet_.Agreed() && !telnet_.Refused()) {
        if (const int result = AwaitServer(deadline, failure)) {
            if (result == TimeOutErr) {
                failure = "the server did not take up the com-port option (RFC 2217) within " +
                          Seconds(kOpenSeconds) + "; a raw TCP port takes socket://";
            }
            return result;
        }
    }
    if (telnet_.Refused()) {
        failure = std::string("the server refused ") + telnet_.Refusal();
        return CannotOpenPortErr;
    }
    static constexpr unsigned char kParities[] = {telnet::PARITY_NONE, telnet::PARITY_ODD,
                                                  telnet::PARITY_EVEN};
    telnet::LineSettings line;
    line.baud = static_cast<std::uint32_t>(settings.baudRate);
    line.dataBits = static_cast<unsigned char>(settings.dataBits);
    line.parity = kParities[settings.parity];
    line.stopBits = settings.stopBits == 2 ? telnet::STOPSIZE_2 : telnet::STOPSIZE_1;
    Send(telnet_.Configure(line, false));
    const Clock::time_point confirmBy = std::min(deadline, After(kConfirmSeconds));
    while (!telnet_.SettingsConfirmed() && telnet_.Mismatch().empty()) {
        const int result = AwaitServer(confirmBy, failure);
        if (result == TimeOutErr) {
            break;
        }
        if (result != 0) {
            return result;
        }
    }
    if (!telnet_.Mismatch().empty()) {
        failure = "the server set the line to " + telnet_.Mismatch() + " instead";
        return InvalidParameterErr;
    }
    return 0;
}

int NetLine::Open(const deviceurl::DeviceUrl& url, const LineSettings& settings,
                  std::string& failure) {
    const Clock::time_point deadline = After(kOpenSeconds);
    baud_ = static_cast<double>(settings.baudRate);
    if (const int result = Connect(url, deadline, failure)) {
        return result;
    }
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    netos::TuneKeepAlive(socket_->socketDescriptor(), kKeepIdle, kKeepInterval, kKeepProbes);
    if (rfc2217_) {
        if (const int result = Negotiate(settings, deadline, failure)) {
            socket_->abort();
            return result;
        }
    }
    ConnectSignals();
    return 0;
}

} // namespace

int OpenNetLine(int port, const deviceurl::DeviceUrl& url, const LineSettings& settings,
                std::unique_ptr<Line>& line, std::string& failure) {
    auto net = std::make_unique<NetLine>(port, url.rfc2217);
    if (const int result = net->Open(url, settings, failure)) {
        return result;
    }
    line = std::move(net);
    return 0;
}

} // namespace portline
