/*
 * Keeps the line tap's entries in a ring indexed by sequence number modulo RING, marks each one as
 * it is added, and formats an entry with its marks for the log. Add is the only writer. It fills
 * the slot for Total() and derives marks and turnaround from the entry's direction and kind. It
 * also tracks one outstanding request in awaiting_ and request_. Clear and Oldest share
 * clearedAt_, so entries taken before a clear drop out of view while staying in the ring.
 */
#include "monitor/line_store.h"

#include <algorithm>
#include <cstdio>

namespace mx12 {

namespace {

// Orders the controller does not answer (the parameter sends).
bool Unanswered(int order) {
    return order == 1 || order == 3;
}

// Reads the order as a big-endian word from bytes 2 and 3; an entry with fewer than 4 bytes counts
// as order 0.
int OrderOf(const LineEntry& e) {
    return e.count >= 4 ? e.bytes[2] << 8 | e.bytes[3] : 0;
}

struct MarkName {
    unsigned mark;
    const char* word;
};
// Weightiest first.
constexpr MarkName kMarkWords[] = {
    {MARK_FAULT, "write failed"}, {MARK_TIMEOUT, "time-out"},    {MARK_OUT_OF_STEP, "out of step"},
    {MARK_SHORT, "short"},        {MARK_DISCARDED, "discarded"}, {MARK_UNANSWERED, "unanswered"},
    {MARK_SLOW, "slow"},
};

} // namespace

// Scans kMarkWords in its weight order and returns the word of the first set bit: marks 8|32 give
// "short", not "slow".
const char* MarkWord(unsigned marks) {
    for (const MarkName& m : kMarkWords) {
        if ((marks & m.mark) != 0) {
            return m.word;
        }
    }
    return "";
}

int FormatMonitorEntry(const MonitorEntry& m, char* out, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::size_t len = static_cast<std::size_t>(FormatLineEntry(m.line, out, size));
    const char* open = " [";
    for (const MarkName& mark : kMarkWords) {
        if ((m.marks & mark.mark) == 0 || len + 1 >= size) {
            continue;
        }
        const int n = mark.mark == MARK_SLOW && m.turnaroundUs >= 0
                          ? std::snprintf(out + len, size - len, "%s%s %.1f ms", open, mark.word,
                                          m.turnaroundUs / 1000.0)
                          : std::snprintf(out + len, size - len, "%s%s", open, mark.word);
        // snprintf returns the length it wanted, not what fit, so len is held at size - 1 and
        // later writes stay inside out.
        len = std::min(len + static_cast<std::size_t>(std::max(n, 0)), size - 1);
        open = ", ";
    }
    if (m.marks != 0 && len + 1 < size) {
        out[len++] = ']';
        out[len] = '\0';
    }
    return static_cast<int>(len);
}

std::uint64_t LineStore::Oldest() const {
    // With 25000 entries taken and no clear, the oldest kept is 5000; after a clear at 24000 it is
    // 24000.
    return std::max(clearedAt_, total_ > MONITOR_ENTRIES ? total_ - MONITOR_ENTRIES : 0);
}

void LineStore::Clear() {
    clearedAt_ = total_;
    awaiting_ = false;
}

void LineStore::Add(const LineEntry& e) {
    MonitorEntry& m = Slot(total_);
    m.line = e;
    m.turnaroundUs = -1;
    m.marks = 0;
    // Whether the request awaiting an answer is still among the entries.
    const bool requestKept = awaiting_ && request_ >= Oldest();
    switch (e.dir) {
    case LineDir::Tx:
        if (requestKept) {
            Slot(request_).marks |= MARK_UNANSWERED;
        }
        awaiting_ = !Unanswered(OrderOf(e));
        request_ = total_;
        break;
    case LineDir::Rx:
        if (e.what == LineWhat::Short) {
            m.marks |= MARK_SHORT;
        } else if (e.what == LineWhat::Frame && e.count >= 2 &&
                   (e.bytes[0] != 0x00 || e.bytes[1] != 0x55)) {
            m.marks |= MARK_OUT_OF_STEP;
        }
        if (requestKept) {
            // A request at 1000000 us answered at 1060000 us gives 60000, above SLOW_ANSWER_US of
            // 56250, so the answer is marked slow.
            m.turnaroundUs = static_cast<std::int32_t>(
                std::min<std::int64_t>(e.us - At(request_).line.us, INT32_MAX));
            if (m.turnaroundUs > SLOW_ANSWER_US) {
                m.marks |= MARK_SLOW;
            }
        }
        // Bytes came: the request was answered, however badly.
        awaiting_ = false;
        break;
    case LineDir::Drop:
        m.marks |= MARK_DISCARDED;
        break;
    case LineDir::Note:
        if (e.what == LineWhat::Timeout) {
            m.marks |= MARK_TIMEOUT;
        } else if (e.what == LineWhat::OutOfStep) {
            m.marks |= MARK_OUT_OF_STEP;
        } else if (e.what == LineWhat::WriteFailed) {
            m.marks |= MARK_FAULT;
        } else if (e.what == LineWhat::PortOpened || e.what == LineWhat::ListenerStarted) {
            // What came before is not this answer's request: a port opened
            // anew, or entries not taken in between.
            awaiting_ = false;
        }
        break;
    }
    ++total_;
}

} // namespace mx12
