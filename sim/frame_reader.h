// Finds frames in the byte stream from the program: a frame starts at the
// sync bytes 00 55 and is exactly 36 bytes long. Bytes before a sync are
// discarded. A frame's end is never guessed from a pause; a partial frame
// that has gone quiet for long may only be dropped, as a controller's receive
// time-out would.
#pragma once

#include "sim/frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mx12sim {

// One byte takes 10 bit times at 19200 baud.
inline constexpr double kByteSeconds = 10.0 / 19200.0;
// A partial frame with no new byte for this long is dropped (about five frame
// times, well above any gap inside a frame written in one piece).
inline constexpr double kStaleSeconds = 0.1;

struct ReceivedFrame {
    Frame frame;
    double firstByteAt = 0; // steady-clock seconds: when the sync's first byte arrived
    double completeAt = 0;  // when the whole frame counts as arrived
};

class FrameReader {
  public:
    // With pacing, bytes are taken in at the line's rate: byte n of a burst
    // counts as arrived n byte times after the burst, and a frame counts as
    // complete 36 byte times after its first byte (or when its last byte was
    // read, if that is later). Without pacing everything counts when read.
    void setPaced(bool paced) { paced_ = paced; }

    // Takes n bytes read at time `readAt`; appends the frames they complete.
    void feed(const std::uint8_t* bytes, std::size_t n, double readAt,
              std::vector<ReceivedFrame>& frames);

    // Drops a partial frame when nothing has arrived for kStaleSeconds.
    // Returns true when it dropped one.
    bool dropStale(double now);
    // When dropStale would act, or a negative value when no partial frame waits.
    double staleAt() const;

    // Bytes thrown away so far: garbage outside frames and dropped partials.
    std::size_t discarded() const { return discarded_; }

  private:
    bool paced_ = true;
    std::uint8_t buf_[kFrameBytes]{};
    std::size_t fill_ = 0;
    double firstAt_ = 0;
    double lastReadAt_ = 0;
    double lineAt_ = -1e300; // arrival time of the previous byte on the simulated line
    std::size_t discarded_ = 0;
};

} // namespace mx12sim
