/*
 * Turns one finished FrameRecord into line-log entries and prints them. The request is re-encoded
 * into one TX entry. Each RX entry starts as a copy of that entry, so it keeps the request's order
 * and words, and only its time, direction, kind and bytes are replaced.
 */
#include "sim/line_log.h"

#include <algorithm>
#include <cmath>

namespace mx12sim {

namespace {

std::int64_t micros(double seconds) {
    // Rounds to the nearest microsecond, so 0.0000016 s gives 2.
    return std::llround(seconds * 1e6);
}

} // namespace

std::vector<mx12::LineEntry> lineEntries(const FrameRecord& r) {
    std::vector<mx12::LineEntry> entries;
    mx12::LineEntry tx;
    tx.us = micros(r.firstByteAt);
    tx.dir = mx12::LineDir::Tx;
    tx.what = mx12::LineWhat::Frame;
    const FrameBytes request = encodeFrame(r.frame);
    tx.count = static_cast<std::uint16_t>(request.size());
    std::copy(request.begin(), request.end(), tx.bytes);
    tx.reqOrder = r.frame.order;
    tx.reqWord0 = r.frame.words[0];
    tx.reqWord1 = r.frame.words[1];
    entries.push_back(tx);

    // A long answer is logged in entries of at most LINE_MAX_BYTES, as the
    // program's side hands them on.
    mx12::LineEntry rx = tx;
    // A negative answerLastAt means none was recorded, so the time of the first written byte is
    // used.
    rx.us = micros(r.answerLastAt >= 0 ? r.answerLastAt : r.answerFirstAt);
    rx.dir = mx12::LineDir::Rx;
    rx.what = r.frame.order == ORD_VERSION  ? mx12::LineWhat::Text
              : r.frame.order == ORD_DATA64 ? mx12::LineWhat::Block
                                            : mx12::LineWhat::Frame;
    // Nothing written gives no RX entry. Written bytes equal to three LINE_MAX_BYTES plus one give
    // four entries, the last holding one byte.
    for (std::size_t done = 0; done < r.written; done += mx12::LINE_MAX_BYTES) {
        const std::size_t n =
            std::min(r.written - done, static_cast<std::size_t>(mx12::LINE_MAX_BYTES));
        rx.count = static_cast<std::uint16_t>(n);
        std::copy_n(r.answer.begin() + static_cast<std::ptrdiff_t>(done), n, rx.bytes);
        entries.push_back(rx);
    }
    return entries;
}

void writeLineLog(std::FILE* out, const FrameRecord& r) {
    char line[mx12::LINE_TEXT_LEN];
    for (const mx12::LineEntry& e : lineEntries(r)) {
        mx12::FormatLineEntry(e, line, sizeof line);
        std::fprintf(out, "%s\r\n", line);
    }
    std::fflush(out);
}

} // namespace mx12sim
