// What the line monitor keeps: the last MONITOR_ENTRIES entries of the line
// tap in a ring of fixed size, each with the marks that make an anomaly stand
// out and the turnaround of an answer. Plain C++, no toolkit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/line_format.h"

namespace mx12 {

inline constexpr int MONITOR_ENTRIES = 20000;
// Time of one 36-byte frame on a 19200-baud 8N1 line.
inline constexpr std::int64_t FRAME_TIME_US = 18750;
// An answer whose last byte comes more than two frame times after the
// request has left (a frame time after it was written) is slow: on a real
// line a prompt answer completes two frame times after the request was
// written, so only the time beyond the request's own counts.
inline constexpr std::int64_t SLOW_ANSWER_US = 3 * FRAME_TIME_US;

// Marks of an entry (bits).
enum LineMark : std::uint8_t {
    MARK_TIMEOUT = 1,     // no answer in time
    MARK_OUT_OF_STEP = 2, // an answer not beginning with the sync word
    MARK_DISCARDED = 4,   // bytes thrown away
    MARK_SLOW = 8,        // an answer slower than two frame times
    MARK_UNANSWERED = 16, // a request the next request found without an answer
    MARK_SHORT = 32,      // fewer bytes than an answer
    MARK_FAULT = 64,      // a write that failed
};
// The word that names the weightiest mark ("time-out", "out of step", ...),
// "" for none.
const char* MarkWord(unsigned marks);

struct MonitorEntry {
    LineEntry line;
    std::int32_t turnaroundUs = -1; // answers: from their request written; -1: none
    std::uint8_t marks = 0;
};

// The line of the log for an entry, with its marks: the line of
// FormatLineEntry, then every mark in brackets, weightiest first, a slow
// answer with its turnaround: "... # 8 ORD_LIVE valNORMA=... [slow 5134.6 ms]".
// Cut to size - 1 characters (LINE_TEXT_LEN always holds it). Returns its
// length.
int FormatMonitorEntry(const MonitorEntry& m, char* out, std::size_t size);

class LineStore {
  public:
    // Room beyond the entries kept, so that entries taken in between two
    // looks of the table never overwrite rows it still shows.
    static constexpr int SLACK = 4096;
    static constexpr int RING = MONITOR_ENTRIES + SLACK;

    // Takes an entry.
    void Add(const LineEntry& e);
    // Forgets every entry taken so far.
    void Clear();
    // Entries are numbered from 0 in the order taken; Total() is one past
    // the newest, Oldest() the oldest one kept (at most MONITOR_ENTRIES).
    std::uint64_t Total() const { return total_; }
    std::uint64_t Oldest() const;
    // The entry numbered seq; it must lie in [Total() - RING, Total()).
    const MonitorEntry& At(std::uint64_t seq) const { return ring_[seq % RING]; }

  private:
    MonitorEntry& Slot(std::uint64_t seq) { return ring_[seq % RING]; }

    MonitorEntry ring_[RING];
    std::uint64_t total_ = 0;
    std::uint64_t clearedAt_ = 0;
    // The last request that awaits its answer.
    bool awaiting_ = false;
    std::uint64_t request_ = 0;
};

} // namespace mx12
