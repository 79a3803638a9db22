// The controller's own view of the 36-byte frame: sync word 0x0055, order
// word, 16 payload words, every word high byte first. Kept apart from the
// program's codec on purpose, so a byte-order fault cannot hide on both sides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mx12sim {

inline constexpr std::size_t kWords = 16;
inline constexpr std::size_t kFrameBytes = kWords * 2 + 4;
inline constexpr std::uint8_t kSyncHigh = 0x00;
inline constexpr std::uint8_t kSyncLow = 0x55;
inline constexpr std::uint16_t kAck = 0x00AA;

using Words = std::array<std::uint16_t, kWords>;
using FrameBytes = std::array<std::uint8_t, kFrameBytes>;

// Order codes the controller knows.
enum : std::uint16_t {
    ORD_SETRAM = 1,
    ORD_GETRAM = 2,
    ORD_SETEEPROM = 3,
    ORD_GETEEPROM = 4,
    ORD_ECHO = 5,
    ORD_TEACH = 6,
    ORD_VERSION = 7,
    ORD_LIVE = 8,
    ORD_DATABLOCK = 9,
    ORD_RESET = 10,
    ORD_REFRESH = 11,
    // Raw 64-word block: word 0 the destination offset (0, 64, 128, 192),
    // word 1 the data source; the answer is 128 bytes without sync or order.
    ORD_DATA64 = 12,
    ORD_FLASHINFO = 20,
};

struct Frame {
    std::uint16_t order = 0;
    Words words{};
};

// Writes w high byte first at p[0], p[1].
inline void putWord(std::uint8_t* p, std::uint16_t w) {
    p[0] = static_cast<std::uint8_t>(w >> 8);
    p[1] = static_cast<std::uint8_t>(w & 0xFF);
}
inline std::uint16_t getWord(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

FrameBytes encodeFrame(const Frame& frame);
// Decodes order and payload of the 36 bytes at `bytes`; the sync word is not
// examined (finding it is the frame reader's job).
Frame decodeFrame(const std::uint8_t* bytes);

// Readable name of an order code ("ORD_ECHO"), or nullptr for an unknown one.
const char* orderName(std::uint16_t order);

} // namespace mx12sim
