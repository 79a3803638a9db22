/*
 * Turns the simulator's frame log into a live run's figures and drives the minimal reference
 * client. AnalyseLive keeps only the live-order frames logged between start and end. It derives
 * the rate and turnaround percentiles, then passes the same frames to the lateness and stall
 * passes, which all fill one LiveResult. RunReference exchanges frames on an open descriptor and
 * then analyses the log over its own time span. MeasureReference opens and configures the
 * pseudo-terminal for it.
 */
#include "bench/link_live/live_exchanges.h"

#include "bench/link_live/frame_log.h"
#include "bench/link_live/limits.h"
#include "bench/link_live/machine.h"
#include "bench/link_live/table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace bench {

namespace {

// The gaps from each answered exchange's last answer byte to the next request.
std::vector<double> Turnarounds(const std::vector<Frame>& live) {
    std::vector<double> turnarounds;
    for (std::size_t i = 1; i < live.size(); ++i) {
        if (live[i - 1].Answered()) {
            // The gap is taken on the controller's side: the next request's first byte minus the
            // previous answer's last byte. An unanswered exchange contributes no gap.
            turnarounds.push_back(live[i].firstByte - live[i - 1].answerLast);
        }
    }
    return turnarounds;
}

void AnalyseLateness(const std::vector<Frame>& live, LiveResult& r) {
    std::vector<double> late;
    for (const Frame& f : live) {
        if (f.Answered()) {
            // An answer of FRAME_LEN bytes needs kFrameSeconds on the line, so the rest is the
            // simulator's lateness. An answer ending 19.00 ms after its request completed is 0.25
            // ms late.
            late.push_back(f.answerLast - f.complete - kFrameSeconds);
        }
    }
    r.simLateMedian = Percentile(late, 0.5);
    r.simLateMax = Percentile(late, 1.0);
}

void AnalyseStalls(const std::vector<Frame>& live, LiveResult& r) {
    double steadySeconds = 0;
    std::size_t steady = 0;
    for (std::size_t i = 1; i < live.size(); ++i) {
        const Frame& before = live[i - 1];
        // An interval counts as steady only when the previous exchange was answered, its
        // turnaround stayed within kStall and the simulator was at most kStall late.
        const bool stall = !before.Answered() || live[i].firstByte - before.answerLast > kStall ||
                           before.answerLast - before.complete - kFrameSeconds > kStall;
        if (stall) {
            ++r.stalled;
        } else {
            ++steady;
            steadySeconds += live[i].firstByte - before.firstByte;
        }
    }
    // Steady intervals are divided by their summed request-to-request time: 100 intervals summing
    // to 3.75 s give 26.67 per second.
    r.steadyRate = steady > 0 ? static_cast<double>(steady) / steadySeconds : 0;
}

} // namespace

bool AnalyseLive(const std::string& logPath, double start, double end, LiveResult& r) {
    std::vector<Frame> live;
    for (const Frame& f : FramesBetween(ReadLog(logPath), start, end)) {
        if (f.order == mx12::ORD_LIVE) {
            live.push_back(f);
        }
    }
    const std::vector<double> turnarounds = Turnarounds(live);
    r.exchanges = live.size();
    // At least ten turnarounds, so at least eleven live frames, are needed before any figure is
    // computed.
    if (turnarounds.size() < 10) {
        std::fprintf(stderr, "bench_link_live: only %zu live exchanges in %.1f s\n", live.size(),
                     end - start);
        return false;
    }
    // n frames span n-1 intervals between the first and last request: 321 frames over 12.0 s give
    // 320 / 12 = 26.67 per second.
    r.rate =
        static_cast<double>(live.size() - 1) / (live.back().firstByte - live.front().firstByte);
    r.turnMedian = Percentile(turnarounds, 0.5);
    r.turnP99 = Percentile(turnarounds, 0.99);
    r.turnMax = Percentile(turnarounds, 1.0);
    double sum = 0;
    for (double t : turnarounds) {
        sum += t;
    }
    r.turnMean = sum / static_cast<double>(turnarounds.size());
    AnalyseLateness(live, r);
    AnalyseStalls(live, r);
    return true;
}

bool RunReference(int fd, const SimProcess& sim, double seconds, const ReferenceLine& line,
                  LiveResult& r) {
    // Only the first four bytes are set, with ORD_LIVE as the order byte; the rest of the
    // FRAME_LEN bytes are zero.
    const unsigned char request[mx12::FRAME_LEN] = {0x00, 0x55, 0x00, mx12::ORD_LIVE};
    const double start = Now();
    bool ok = true;
    while (ok && Now() - start < seconds) {
        ok = write(fd, request, sizeof request) == static_cast<ssize_t>(sizeof request);
        std::size_t got = 0;
        // Reads until a frame's worth of data bytes, as dataBytes counts them, has arrived, and
        // only then writes the next request. This keeps one request outstanding at a time.
        while (ok && got < sizeof request) {
            if (line.beforeRead) {
                line.beforeRead();
            }
            pollfd p{fd, POLLIN, 0};
            unsigned char answer[256];
            const ssize_t n = poll(&p, 1, 2000) > 0 ? read(fd, answer, sizeof answer) : -1;
            ok = n > 0 || (n < 0 && errno == EAGAIN);
            if (n > 0) {
                const auto count = static_cast<std::size_t>(n);
                got += line.dataBytes ? line.dataBytes(answer, count) : count;
            }
        }
    }
    const double end = Now();
    if (!ok) {
        std::fputs("the reference client got no answer\n", stderr);
        return false;
    }
    const timespec logged{0, 200000000}; // the log line of the last answer follows it
    nanosleep(&logged, nullptr);
    r.wall = end - start;
    return AnalyseLive(sim.log(), start, end, r);
}

bool MeasureReference(const SimProcess& sim, double seconds, LiveResult& r) {
    const int fd = open(sim.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "bench_link_live: %s: %s\n", sim.path().c_str(), std::strerror(errno));
        return false;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode passes the frame bytes through without echo, line editing or translation.
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = mx12::FRAME_LEN;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    const bool measured = RunReference(fd, sim, seconds, {}, r);
    close(fd);
    return measured;
}

} // namespace bench
