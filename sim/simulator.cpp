#include "sim/simulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace mx12sim {

namespace {

// A UART hands over at most this many bytes at a time.
constexpr std::size_t kChunk = 8;
// The last bytes of an answer leave exactly on time: the thread wakes this
// much before they are due and waits out the rest awake, since a wake-up from
// sleep comes 50-100 us late on a busy machine, and a real line is never late.
constexpr double kPunctualSeconds = 0.0002;
constexpr double kNever = std::numeric_limits<double>::infinity();
// Line::nextWake's answer when the loop has to go round again without waiting.
constexpr double kAtOnce = -kNever;

// The bytes of an answer that a fault lets through: the acknowledgement
// spoilt, the answer cut short, garbage before and after it, or none at all.
// An answer without bytes stays without.
std::vector<std::uint8_t> faultedBytes(Answer answer, const Fault& fault, bool silent) {
    std::vector<std::uint8_t>& bytes = answer.bytes;
    if (bytes.empty() || silent)
        return {};
    // The acknowledgement word with its bytes swapped: 0xAA00.
    if (fault.wrongAck && answer.acknowledgement) {
        bytes[4] = static_cast<std::uint8_t>(kAck & 0xFF);
        bytes[5] = static_cast<std::uint8_t>(kAck >> 8);
    }
    if (fault.shortBytes >= 0 && static_cast<std::size_t>(fault.shortBytes) < bytes.size())
        bytes.resize(static_cast<std::size_t>(fault.shortBytes));
    std::vector<std::uint8_t> shaped;
    for (int i = 0; i < fault.garbageBytes; ++i)
        shaped.push_back(garbageByte(static_cast<std::size_t>(i)));
    shaped.insert(shaped.end(), bytes.begin(), bytes.end());
    for (int i = 0; i < fault.extraBytes; ++i)
        shaped.push_back(garbageByte(static_cast<std::size_t>(i)));
    return shaped;
}

} // namespace

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Simulator::Simulator() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
}

Simulator::~Simulator() {
    for (int fd : wake_)
        if (fd >= 0)
            close(fd);
}

void Simulator::wake() {
    const int saved = errno; // stop() may run inside a signal handler
    const char c = 1;
    if (wake_[1] >= 0 && write(wake_[1], &c, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
    errno = saved;
}

void Simulator::setPacing(bool on) {
    std::lock_guard lock(mutex_);
    pacing_ = on;
}

bool Simulator::pacing() const {
    std::lock_guard lock(mutex_);
    return pacing_;
}

void Simulator::setPieces(std::size_t bytes, double gapSeconds) {
    std::lock_guard lock(mutex_);
    pieceBytes_ = bytes;
    pieceGap_ = std::max(0.0, gapSeconds);
}

std::size_t Simulator::Outgoing::nextEnd() const {
    const std::size_t size = rec.answer.size();
    const std::size_t step = paced ? kChunk : pieceBytes > 0 ? pieceBytes : size;
    return std::min(rec.written + step, size);
}

double Simulator::Outgoing::nextDue() const {
    if (paced)
        return start + static_cast<double>(nextEnd()) * kByteSeconds;
    const std::size_t pieces = pieceBytes > 0 ? rec.written / pieceBytes : 0;
    return start + static_cast<double>(pieces) * pieceGap;
}

void Simulator::setAnswerDelay(double seconds) {
    std::lock_guard lock(mutex_);
    answerDelay_ = std::max(0.0, seconds);
}

void Simulator::setFault(int code, const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_[code] = FaultEntry{fault, 0};
}

void Simulator::clearFault(int code) {
    std::lock_guard lock(mutex_);
    faults_.erase(code);
}

void Simulator::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

Words Simulator::ramRecord(int channel) const {
    std::lock_guard lock(mutex_);
    return controller_.ram(channel);
}

Words Simulator::eepromRecord(int channel) const {
    std::lock_guard lock(mutex_);
    return controller_.eeprom(channel);
}

void Simulator::setRamRecord(int channel, const Words& record) {
    std::lock_guard lock(mutex_);
    controller_.setRam(channel, record);
}

void Simulator::setEepromRecord(int channel, const Words& record) {
    std::lock_guard lock(mutex_);
    controller_.setEeprom(channel, record);
}

Package Simulator::package(int source) const {
    std::lock_guard lock(mutex_);
    return controller_.package(source);
}

void Simulator::setPackage(int source, const Package& samples) {
    std::lock_guard lock(mutex_);
    controller_.setPackage(source, samples);
}

void Simulator::capturePackages() {
    std::lock_guard lock(mutex_);
    controller_.capturePackages();
}

std::string Simulator::firmwareText() const {
    std::lock_guard lock(mutex_);
    return controller_.firmwareText();
}

void Simulator::setFirmwareText(const std::string& text) {
    std::lock_guard lock(mutex_);
    controller_.setFirmwareText(text);
}

std::array<std::uint16_t, 2> Simulator::flashInfo() const {
    std::lock_guard lock(mutex_);
    return controller_.flashInfo();
}

Words Simulator::lastLiveValues() const {
    std::lock_guard lock(mutex_);
    return controller_.lastLive();
}

std::vector<FrameRecord> Simulator::frameLog() const {
    std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

void Simulator::clearFrameLog() {
    std::lock_guard lock(mutex_);
    logBase_ += log_.size();
    log_.clear();
}

void Simulator::setFrameLogLimit(std::size_t maxRecords) {
    std::lock_guard lock(mutex_);
    logLimit_ = maxRecords;
    trimLog();
}

void Simulator::trimLog() {
    while (logLimit_ != 0 && log_.size() > logLimit_) {
        log_.pop_front();
        ++logBase_;
    }
}

bool Simulator::waitForFrames(std::size_t count, double timeoutSeconds) const {
    std::unique_lock lock(mutex_);
    return logChanged_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
        return log_.size() >= count &&
               std::all_of(log_.begin(), log_.begin() + count,
                           [](const FrameRecord& r) { return r.written == r.answer.size(); });
    });
}

void Simulator::setFrameCallback(std::function<void(const FrameRecord&)> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

std::size_t Simulator::discardedBytes() const {
    std::lock_guard lock(mutex_);
    return discarded_;
}

void Simulator::stop() {
    stop_.store(true);
    wake();
}

void Simulator::hangUp() {
    hangUpRequested_.store(true);
    wake();
}

// Carries out one received frame under the lock, logs it and queues its
// answer. Returns false when the frame hangs up the line.
bool Simulator::process(const ReceivedFrame& received, std::deque<Outgoing>& out,
                        std::vector<FrameRecord>& finished) {
    std::lock_guard lock(mutex_);
    FrameRecord rec;
    rec.frame = received.frame;
    rec.firstByteAt = received.firstByteAt;
    rec.completeAt = received.completeAt;

    auto entry = faults_.find(received.frame.order);
    if (entry == faults_.end())
        entry = faults_.find(kAllCodes);
    FaultEntry* fe = entry == faults_.end() ? nullptr : &entry->second;
    const Fault fault = fe ? fe->fault : Fault{};
    const std::size_t seq = logBase_ + log_.size();

    if (fault.hangUp) {
        log_.push_back(rec);
        trimLog();
        logChanged_.notify_all();
        finished.push_back(rec);
        return false;
    }

    bool silent = fault.silent;
    if (fe && fault.silentAfter >= 0 && fe->seen++ >= fault.silentAfter)
        silent = true;
    const Frame& f = received.frame;
    const bool set = f.order == ORD_SETRAM || f.order == ORD_SETEEPROM;
    const bool keep =
        set && fault.keepWord >= 0 && fault.keepWord < static_cast<int>(f.words.size());
    const auto stored = [&] {
        return f.order == ORD_SETRAM ? controller_.ram(f.words[0]) : controller_.eeprom(f.words[0]);
    };
    const Words before = keep ? stored() : Words{};
    rec.answer = faultedBytes(controller_.handle(f), fault, silent);
    if (keep) {
        Words after = stored();
        after[static_cast<std::size_t>(fault.keepWord)] =
            before[static_cast<std::size_t>(fault.keepWord)];
        if (f.order == ORD_SETRAM) {
            controller_.setRam(f.words[0], after);
        } else {
            controller_.setEeprom(f.words[0], after);
        }
    }
    log_.push_back(rec);
    trimLog();
    logChanged_.notify_all();

    if (rec.answer.empty()) {
        finished.push_back(rec);
        return true;
    }
    Outgoing o;
    o.rec = std::move(rec);
    o.seq = seq;
    o.paced = pacing_;
    o.pieceBytes = pieceBytes_;
    o.pieceGap = pieceGap_;
    const double ready = received.completeAt + answerDelay_ + std::max(0.0, fault.delay);
    o.start = std::max(ready, outFree_);
    outFree_ =
        o.paced ? o.start + static_cast<double>(o.rec.answer.size()) * kByteSeconds : o.start;
    out.push_back(std::move(o));
    return true;
}

void Simulator::updateLog(const Outgoing& o) {
    std::lock_guard lock(mutex_);
    if (o.seq >= logBase_) {
        FrameRecord& r = log_[o.seq - logBase_];
        r.answerFirstAt = o.rec.answerFirstAt;
        r.answerLastAt = o.rec.answerLastAt;
        r.written = o.rec.written;
    }
    logChanged_.notify_all();
}

struct Simulator::Line {
    int fd = -1;
    FrameReader reader;
    std::deque<ReceivedFrame> arrived; // read, but not yet complete on the line
    std::deque<Outgoing> out;          // answers being written, in order
    std::vector<ReceivedFrame> fresh;  // frames of the latest read
    std::vector<FrameRecord> finished; // records made final in this turn
    bool waitWritable = false;         // the last write found the line full
    bool hangUpNow = false;
    int result = 0;

    double nextWake() const;
};

// Carries out the requests that are complete on the line, in order, and
// notes a hang-up, by a frame or by request.
void Simulator::takeArrived(Line& line, double now) {
    while (!line.hangUpNow && !line.arrived.empty() && line.arrived.front().completeAt <= now) {
        if (!process(line.arrived.front(), line.out, line.finished))
            line.hangUpNow = true;
        line.arrived.pop_front();
    }
    if (hangUpRequested_.load())
        line.hangUpNow = true;
}

// Writes the answer bytes that are due: chunk by chunk on the absolute time
// line with pacing; without, at once or in the pieces set.
void Simulator::writeDue(Line& line, double now) {
    while (!line.hangUpNow && !line.waitWritable && !line.out.empty()) {
        Outgoing& o = line.out.front();
        const std::size_t size = o.rec.answer.size();
        const std::size_t end = o.nextEnd();
        if (now < o.nextDue())
            break;
        const ssize_t n = write(line.fd, o.rec.answer.data() + o.rec.written, end - o.rec.written);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                line.waitWritable = true;
            else if (errno != EINTR)
                line.result = -1;
            if (line.result < 0)
                break;
            continue;
        }
        const double at = steadySeconds();
        if (o.rec.written == 0)
            o.rec.answerFirstAt = at;
        o.rec.written += static_cast<std::size_t>(n);
        if (o.rec.written == size)
            o.rec.answerLastAt = at;
        updateLog(o);
        if (o.rec.written == size) {
            line.finished.push_back(o.rec);
            line.out.pop_front();
        }
    }
}

// When the loop has to act next: a request complete on the line, an answer's
// next chunk due, a partial frame gone stale; kNever when only input or a
// wake-up can bring work. The last chunk of an answer is met awake: when it
// is due within kPunctualSeconds, this waits for it and returns kAtOnce.
double Simulator::Line::nextWake() const {
    double next = kNever;
    if (!arrived.empty())
        next = std::min(next, arrived.front().completeAt);
    if (!out.empty() && !waitWritable) {
        const Outgoing& o = out.front();
        const double due = o.nextDue();
        if (o.paced && o.nextEnd() == o.rec.answer.size() && due <= next) {
            const double left = due - steadySeconds();
            if (left <= kPunctualSeconds) {
                while (steadySeconds() < due) {
                }
                return kAtOnce;
            }
            next = due - kPunctualSeconds;
        }
        next = std::min(next, due);
    }
    if (reader.staleAt() >= 0)
        next = std::min(next, reader.staleAt());
    return next;
}

// Sleeps until `until` (kNever: no limit), input, room to write when the line
// was full, or a wake-up. Returns the line's poll events: none when a signal
// interrupted the wait, or when it failed (then result is -1).
short Simulator::waitForLine(Line& line, double until) {
    pollfd fds[2] = {{line.fd, static_cast<short>(POLLIN | (line.waitWritable ? POLLOUT : 0)), 0},
                     {wake_[0], POLLIN, 0}};
    timespec ts{};
    timespec* timeout = nullptr;
    if (until != kNever) {
        // Capped, so that an endless delay still gives a valid time-out.
        const double wait = std::clamp(until - steadySeconds(), 0.0, 3600.0);
        ts.tv_sec = static_cast<time_t>(wait);
        ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
        timeout = &ts;
    }
    if (ppoll(fds, wake_[0] >= 0 ? 2 : 1, timeout, nullptr) < 0) {
        if (errno != EINTR)
            line.result = -1;
        return 0;
    }
    if (fds[1].revents & POLLIN) {
        char drain[64];
        while (read(wake_[0], drain, sizeof drain) > 0) {
        }
    }
    if (fds[0].revents & POLLOUT)
        line.waitWritable = false;
    return fds[0].revents;
}

// Reads all the input there is and queues the frames it completes.
void Simulator::readLine(Line& line, short events) {
    {
        std::lock_guard lock(mutex_);
        line.reader.setPaced(pacing_);
    }
    std::uint8_t buf[4096];
    bool got = false;
    for (;;) {
        const ssize_t n = read(line.fd, buf, sizeof buf);
        if (n > 0) {
            line.reader.feed(buf, static_cast<std::size_t>(n), steadySeconds(), line.fresh);
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            line.result = -1;
        break;
    }
    // A terminal set to return at once (VMIN 0) reads 0 bytes when it is
    // merely empty, so only a reported hang-up or error with nothing to read
    // ends the line.
    if (!got && (events & (POLLHUP | POLLERR | POLLNVAL)))
        line.result = -1;
    line.arrived.insert(line.arrived.end(), line.fresh.begin(), line.fresh.end());
    line.fresh.clear();
    std::lock_guard lock(mutex_);
    discarded_ = line.reader.discarded();
}

int Simulator::serve(int lineFd, int keepFd) {
#ifdef __linux__
    // Paced bytes leave on a time line of 0.52 ms byte times; the default
    // 50 us timer slack of this thread would make every answer that late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    fcntl(lineFd, F_SETFL, fcntl(lineFd, F_GETFL) | O_NONBLOCK);
    Line line;
    line.fd = lineFd;
    std::function<void(const FrameRecord&)> callback;

    while (!stop_.load()) {
        const double now = steadySeconds();
        {
            std::lock_guard lock(mutex_);
            callback = callback_;
            if (line.reader.dropStale(now))
                discarded_ = line.reader.discarded();
        }
        takeArrived(line, now);
        writeDue(line, now);
        if (callback)
            for (const FrameRecord& r : line.finished)
                callback(r);
        line.finished.clear();
        if (line.hangUpNow || line.result < 0)
            break;

        const double next = line.nextWake();
        if (next == kAtOnce)
            continue;
        const short events = waitForLine(line, next);
        if (events & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
            readLine(line, events);
        if (line.result < 0)
            break;
    }

    // Marked before closing, so whoever sees the hang-up also sees hungUp().
    if (line.hangUpNow)
        hungUp_.store(true);
    close(lineFd);
    if (keepFd >= 0)
        close(keepFd);
    return line.result;
}

} // namespace mx12sim
