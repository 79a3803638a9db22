// The simulated controller on a serial line: reads order frames from a file
// descriptor (a pseudo-terminal master or a serial device), lets the
// Controller carry them out, and writes the answers, optionally at the pace
// of a real 19200-baud 8N1 line, optionally with faults. Every frame received
// is logged with time stamps.
//
// Thread safety: serve() runs on one thread; every other member may be called
// from any thread at any time. stop() is also safe inside a signal handler.
#pragma once

#include "sim/controller.h"
#include "sim/frame_reader.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mx12sim {

// Seconds of the steady clock, the time base of the frame log.
double steadySeconds();

// How the controller misbehaves on the orders a fault is set for. The fields
// combine. The order is still carried out (a SET still stores, a teach still
// teaches); only the answer changes, and an order without an answer stays
// without one. hangUp is the exception: the frame is logged and nothing else
// happens.
struct Fault {
    bool silent = false;   // no answer at all
    double delay = 0.0;    // seconds added before the answer starts
    int shortBytes = -1;   // only the first n bytes of the answer are sent; -1: all
    int extraBytes = 0;    // n garbage bytes follow the answer
    bool wrongAck = false; // an acknowledgement carries the word 0xAA00 instead of 0x00AA
    // n garbage bytes go before the answer; with shortBytes = 0 they replace it.
    int garbageBytes = 0;
    // The first n frames this fault applies to are answered, later ones get
    // silence; counted from the moment the fault is set. -1: off.
    int silentAfter = -1;
    bool hangUp = false; // such a frame closes the line; the program's side sees a hang-up
    // A SET order stores its record except word n (0 to 15), which keeps its
    // old value, as a worn memory cell would. -1: off.
    int keepWord = -1;
};

// setFault's code for "every order without a fault of its own".
inline constexpr int kAllCodes = -1;

// Garbage byte i: 0xFF, 0xFE, ... 0x80, then 0xFF again. It never holds 00 or
// 55, so garbage can never look like the start of a frame.
inline std::uint8_t garbageByte(std::size_t i) {
    return static_cast<std::uint8_t>(0xFF - i % 0x80);
}

struct FrameRecord {
    Frame frame;
    double firstByteAt = 0;           // steady seconds: the frame's first byte arrived
    double completeAt = 0;            // the whole frame counted as arrived
    double answerFirstAt = -1;        // the answer's first byte was written; -1: not (yet)
    double answerLastAt = -1;         // its last byte was written; -1: not (yet)
    std::vector<std::uint8_t> answer; // bytes meant to be sent, faults applied; empty: none
    std::size_t written = 0;          // how many of them have been written
};

class Simulator {
  public:
    Simulator();
    virtual ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // With pacing (the default) bytes are taken in and given out at 1920
    // bytes/s: a request counts as arrived 36 byte times after its first byte,
    // an answer starts only then, and byte k of an answer is written no
    // earlier than start + (k + 1) byte times, in chunks of at most 8 bytes.
    // Without pacing an answer is written at once, in one write.
    void setPacing(bool on);
    bool pacing() const;
    // Without pacing: each answer is written in pieces of `bytes` bytes,
    // `gapSeconds` apart, as a virtual line passes on what the far side
    // writes piece by piece (0 bytes: the whole answer in one write).
    void setPieces(std::size_t bytes, double gapSeconds);
    // The controller's own reaction time before an answer starts (default 0).
    void setAnswerDelay(double seconds);

    // code: an order code, or kAllCodes. A code's own fault replaces the
    // all-codes fault for that code.
    void setFault(int code, const Fault& fault);
    void clearFault(int code);
    void clearFaults();

    // Controller state. Channel 0 is A, any other value B.
    Words ramRecord(int channel) const;
    Words eepromRecord(int channel) const;
    void setRamRecord(int channel, const Words& record);
    void setEepromRecord(int channel, const Words& record);
    Package package(int source) const; // source 0 to 7, others all zero
    void setPackage(int source, const Package& samples);
    // Captures the packages anew from the RAM records, as refresh does.
    void capturePackages();
    std::string firmwareText() const;
    void setFirmwareText(const std::string& text); // sent zero-padded, cut at 36 bytes
    std::array<std::uint16_t, 2> flashInfo() const;
    Words lastLiveValues() const;

    // Frame log: every complete frame received, oldest first.
    std::vector<FrameRecord> frameLog() const;
    void clearFrameLog();
    // Keeps only the newest maxRecords frames (0, the default: keep all).
    // A long run at the line's rate logs about 27 frames a second.
    void setFrameLogLimit(std::size_t maxRecords);
    // Waits until the log holds at least count frames and the answers of the
    // first count of them have been written in full (or there are none to
    // write); false after the time-out.
    bool waitForFrames(std::size_t count, double timeoutSeconds) const;
    // Called on the serving thread once a frame's record is final: its answer
    // written in full, or none to write. Set it before serve() starts.
    void setFrameCallback(std::function<void(const FrameRecord&)> callback);
    // Bytes thrown away: garbage outside frames and stale partial frames.
    std::size_t discardedBytes() const;

    // Serves the line on lineFd until stop() or a hang-up, then closes lineFd
    // and keepFd (an extra descriptor that must close with the line, such as
    // the simulator's own slave side of a pseudo-terminal; -1 for none).
    // Returns 0 after stop() or a hang-up, -1 when the line failed. Sleeps in
    // ppoll() whenever nothing is due.
    int serve(int lineFd, int keepFd = -1);
    void stop();
    // Closes the line as soon as the serving thread sees the request.
    void hangUp();
    bool hungUp() const { return hungUp_.load(); }

  private:
    struct FaultEntry {
        Fault fault;
        int seen = 0;
    };
    struct Outgoing {
        FrameRecord rec;
        std::size_t seq = 0; // position of rec in the log since the simulator started
        double start = 0;
        bool paced = true;
        std::size_t pieceBytes = 0; // unpaced: 0 for one write
        double pieceGap = 0;

        // Where the next write ends and when it is due.
        std::size_t nextEnd() const;
        double nextDue() const;
    };

    struct Line; // what serve() keeps from one turn of its loop to the next

    bool process(const ReceivedFrame& received, std::deque<Outgoing>& out,
                 std::vector<FrameRecord>& finished);
    void updateLog(const Outgoing& o);
    // The steps of one turn of serve()'s loop.
    void takeArrived(Line& line, double now);
    void writeDue(Line& line, double now);
    short waitForLine(Line& line, double until);
    void readLine(Line& line, short events);
    void trimLog(); // with mutex_ held
    void wake();

    mutable std::mutex mutex_;
    mutable std::condition_variable logChanged_;
    Controller controller_;
    bool pacing_ = true;
    std::size_t pieceBytes_ = 0;
    double pieceGap_ = 0;
    double answerDelay_ = 0;
    std::map<int, FaultEntry> faults_;
    std::deque<FrameRecord> log_;
    std::size_t logBase_ = 0; // frames cleared from the log so far
    std::size_t logLimit_ = 0;
    std::size_t discarded_ = 0;
    double outFree_ = 0; // when the output line is free for the next answer
    std::function<void(const FrameRecord&)> callback_;

    std::atomic<bool> stop_{false};
    std::atomic<bool> hangUpRequested_{false};
    std::atomic<bool> hungUp_{false};
    int wake_[2] = {-1, -1};
};

} // namespace mx12sim
