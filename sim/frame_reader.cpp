/*
 * Builds frames from raw bytes. feed runs each byte through a small state held in fill_: waiting
 * for the first sync byte, just after it, or filling the buffer. It stamps each byte with a
 * simulated line arrival time and appends decoded frames to the caller's vector. dropStale and
 * staleAt let the caller's loop throw away a partial frame after a quiet spell.
 */
#include "sim/frame_reader.h"

#include <algorithm>

namespace mx12sim {

void FrameReader::feed(const std::uint8_t* bytes, std::size_t n, double readAt,
                       std::vector<ReceivedFrame>& frames) {
    // Every call to feed restarts the stale clock, even one with zero bytes.
    lastReadAt_ = readAt;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        // A byte cannot arrive before the previous one has left the line.
        const double at = paced_ ? std::max(readAt, lineAt_ + kByteSeconds) : readAt;
        // Example: three bytes read at 1.0 s after a long pause count at 1.0, about 1.00052 and
        // about 1.00104 s.
        lineAt_ = at;
        if (fill_ == 0) {
            if (b == kSyncHigh) {
                buf_[fill_++] = b;
                firstAt_ = at;
            } else {
                ++discarded_;
            }
        } else if (fill_ == 1 && b != kSyncLow) {
            // Not a sync after all; a second 00 may still start one.
            ++discarded_;
            // A repeated first sync byte discards the earlier one and restarts the frame at the
            // new one. Any other byte discards both bytes.
            if (b == kSyncHigh) {
                firstAt_ = at;
            } else {
                ++discarded_;
                fill_ = 0;
            }
        } else {
            buf_[fill_++] = b;
            if (fill_ == kFrameBytes) {
                ReceivedFrame f;
                f.frame = decodeFrame(buf_);
                f.firstByteAt = firstAt_;
                f.completeAt =
                    paced_ ? std::max(firstAt_ + kFrameBytes * kByteSeconds, readAt) : readAt;
                frames.push_back(f);
                fill_ = 0;
            }
        }
    }
}

bool FrameReader::dropStale(double now) {
    if (fill_ == 0 || now < lastReadAt_ + kStaleSeconds)
        return false;
    discarded_ += fill_;
    fill_ = 0;
    return true;
}

double FrameReader::staleAt() const {
    return fill_ == 0 ? -1.0 : lastReadAt_ + kStaleSeconds;
}

} // namespace mx12sim
