// The serial-port layer on Qt, the same on every system and for every kind of
// device: a port's line (port_line.h) moves the bytes, to a local serial
// device or to a device server on the network; everything here is the same
// for both.
//
// Each open port keeps its own input queue; the line's write buffer, limited
// to the output queue's size, is its output queue. Bytes move between the
// queues and the device in two ways: the line's notifiers, while events are
// processed, and the line's own waits, which the calls below run without an
// event loop. So ComWrt hands a request to the device at once, and GetInQLen
// and ComRd see input that arrived while no event loop ran.
//
// The receive callback is never called from inside a serial call. Bytes that
// event processing delivers are told to it at once; bytes that arrive during a
// serial call (the lines' waits emit the same signals) only post a check,
// which runs later in event processing and looks at the queue as it is then.
// A reader that takes an answer with ComRd before events are processed
// therefore keeps it.
#include "platform/rs232.h"

#include "platform/com_ports.h"
#include "platform/device_url.h"
#include "platform/os/serial_os.h"
#include "platform/port_line.h"
#include "platform/utility.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using comports::portDevice;
using comports::validNumber;
using portline::InSerialCall;
using Clock = std::chrono::steady_clock;

constexpr double kDefaultTimeoutSeconds = 5.0;
constexpr double kMaxTimeoutSeconds = 1.0e6;
constexpr int kDefaultQueueSize = 4096;
constexpr int kMaxQueueSize = 1 << 20;
constexpr int kKnownEvents = LWRS_RXFLAG | LWRS_TXEMPTY | LWRS_RECEIVE;

struct Port {
    int number = 0;
    std::unique_ptr<portline::Line> line; // null while the port is closed
    bool failed = false;                  // the device vanished or broke while open
    double timeoutSeconds = kDefaultTimeoutSeconds;
    // The input queue: its size is the queue's capacity, the first
    // inputLength bytes are waiting, oldest first.
    std::vector<char> input;
    std::size_t inputLength = 0;
    // Bytes the line may hold for writing at most.
    long long outputSize = kDefaultQueueSize;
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

// Index 0 is not a port. Never destroyed: a line still open when the program
// ends is not torn down after Qt has gone.
std::array<Port, MAX_COM_PORT + 1>& ports = *new std::array<Port, MAX_COM_PORT + 1>;
unsigned lastGeneration = 0;

// Serial calls under way that may run a line's waits (which emit the line's
// signals), and callbacks running straight from a line's signal.
int serialCalls = 0;
int signalCallbacks = 0;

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

// Tells the callback what a line's signal just reported: at once from event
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

// Moves what the line has brought into the input queue. Bytes that do not
// fit are dropped, as a full receiver would lose them. True when bytes came.
bool drainLine(Port& p) {
    const std::size_t taken =
        p.line->Read(p.input.data() + p.inputLength, p.input.size() - p.inputLength);
    if (taken > 0) {
        acceptInput(p, taken);
    }
    return taken > 0;
}

// The reason each port's device failed for, kept past CloseCom so that the
// layer above can still tell the operator after it closed the port; cleared
// when the port opens again.
std::array<std::string, MAX_COM_PORT + 1> lossReasons;

// Ends the use of a device that has vanished or broken: the port stays
// "open" for the program, but every call on it fails until it is closed.
int deviceFailed(Port& p) {
    if (!p.failed) {
        p.failed = true;
        p.inputLength = 0;
        p.generation = ++lastGeneration;
        p.checkPosted = false;
        lossReasons[p.number] = p.line->LossReason();
        p.line->Close();
    }
    return UnknownIOErr;
}

// After a line's call that failed: ends the port's use when the device is
// gone. The call's result is UnknownIOErr either way.
int callFailed(Port& p) {
    if (!p.failed && !p.line->Present()) {
        deviceFailed(p);
    }
    return UnknownIOErr;
}

// Lets the line move bytes between the device and its buffers for up to
// timeoutMs milliseconds (0: only what is there now), until input arrives,
// then takes the input into the queue. Queued output goes to the device on
// the way. Returns false when the device has failed.
bool receive(Port& p, int timeoutMs) {
    InSerialCall call;
    p.line->Wait(timeoutMs);
    if (p.failed) {
        return false;
    }
    if (drainLine(p)) {
        announce(p);
    }
    return true;
}

// Raises LWRS_TXEMPTY once the device has taken every byte ComWrt queued.
void noteOutputTaken(Port& p) {
    if (p.outputWaiting && p.line->Queued() == 0) {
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
    if (p.line == nullptr) {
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
    if (p.line == nullptr || p.failed || p.callback == nullptr) {
        return;
    }
    drainLine(p);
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

// The system's reason for each port's last failed open.
std::array<std::string, MAX_COM_PORT + 1> openFailures;
// Who held each port at its last failed open (GetComPortHolder).
std::array<int, MAX_COM_PORT + 1> openHolders;

// 0 means the default size.
bool validQueueSize(int size) {
    return size >= 0 && size <= kMaxQueueSize;
}

} // namespace

namespace portline {

InSerialCall::InSerialCall() {
    ++serialCalls;
}

InSerialCall::~InSerialCall() {
    --serialCalls;
}

bool InsidePortSignal() {
    return signalCallbacks > 0;
}

void LineArrived(int port) {
    Port& p = ports[port];
    if (p.line != nullptr && !p.failed && drainLine(p)) {
        announce(p);
    }
}

void LineWritten(int port) {
    Port& p = ports[port];
    if (p.line != nullptr && !p.failed) {
        noteOutputTaken(p);
    }
}

void LineFailed(int port) {
    Port& p = ports[port];
    if (p.line != nullptr) {
        deviceFailed(p);
    }
}

} // namespace portline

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

int GetComLossReason(int port, char* reason, std::size_t size) {
    if (!validNumber(port)) {
        return InvalidPortNum;
    }
    if (reason == nullptr || size == 0) {
        return InvalidParameterErr;
    }
    CopyBounded(reason, size, lossReasons[port]);
    return 0;
}

int CheckComDevice(const char* device, char* why, std::size_t size) {
    if (device == nullptr || why == nullptr || size == 0) {
        return InvalidParameterErr;
    }
    deviceurl::DeviceUrl url;
    std::string reason;
    if (deviceurl::IsDeviceUrl(device) && !deviceurl::ParseDeviceUrl(device, url, reason)) {
        CopyBounded(why, size, reason);
        return InvalidParameterErr;
    }
    CopyBounded(why, size, "");
    return 0;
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
    // The notifiers and the posted checks need the Qt application.
    if (QCoreApplication::instance() == nullptr) {
        return UnknownSysErr;
    }
    const std::string given =
        deviceName != nullptr && deviceName[0] != '\0' ? deviceName : portDevice(port);
    const portline::LineSettings settings{baudRate, parity, dataBits, stopBits};
    std::string& failure = openFailures[port];
    std::unique_ptr<portline::Line> line;
    int result = 0;
    if (deviceurl::IsDeviceUrl(given)) {
        deviceurl::DeviceUrl url;
        result = deviceurl::ParseDeviceUrl(given, url, failure)
                     ? portline::OpenNetLine(port, url, settings, line, failure)
                     : InvalidParameterErr;
    } else {
        // The device is opened by its real name, every link resolved: the
        // locks that keep a second program off the line then hold whichever
        // of its names the other program used.
        result = portline::OpenSerialLine(port, serialos::realDevice(given), settings, line,
                                          failure, openHolders[port]);
    }
    if (result < 0) {
        return result;
    }
    failure.clear();
    lossReasons[port].clear();

    Port& p = ports[port];
    p = Port{};
    p.number = port;
    p.generation = ++lastGeneration;
    p.input.resize(
        static_cast<std::size_t>(inputQueueSize > 0 ? inputQueueSize : kDefaultQueueSize));
    if (outputQueueSize > 0) {
        p.outputSize = outputQueueSize;
    }
    p.line = std::move(line);
    return 0;
}

int CloseCom(int port) {
    if (!validNumber(port)) {
        return InvalidPortNum;
    }
    Port& p = ports[port];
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
    const int result = p->line->SetHandshake(mode == 1);
    if (p->failed) {
        return UnknownIOErr;
    }
    return result;
}

int FlushInQ(int port) {
    Port* p = nullptr;
    if (const int error = usablePort(port, p)) {
        return error;
    }
    {
        InSerialCall call;
        if (!p->line->DiscardInput()) {
            return callFailed(*p);
        }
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
    if (!p->line->DiscardOutput()) {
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
        const long long room = p->outputSize - p->line->Queued();
        if (queued < count && room > 0) {
            const long long taken =
                p->line->Write(buffer + queued, std::min<long long>(room, count - queued));
            queued += taken > 0 ? static_cast<int>(taken) : 0;
            p->outputWaiting = true;
        }
        if (p->failed) {
            return UnknownIOErr;
        }
        if (p->line->Queued() == 0) {
            break;
        }
        // Hands the queue to the device, waiting for room while it is full.
        // What it has not taken when the time is up stays queued and follows
        // with the next serial call or event processing.
        const int left = millisecondsLeft(deadline);
        if (left == 0) {
            break;
        }
        p->line->WaitWritten(left);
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
        // Bytes already with the device arrived before the callback; taking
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
