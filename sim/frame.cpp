/*
 * Converts between Frame and its 36-byte wire layout with putWord and getWord, high byte first.
 * orderName turns an order code into its readable name.
 */
#include "sim/frame.h"

namespace mx12sim {

FrameBytes encodeFrame(const Frame& frame) {
    FrameBytes bytes{};
    bytes[0] = kSyncHigh;
    bytes[1] = kSyncLow;
    // The order word sits at bytes 2 and 3, and payload word i at 4 + 2i; word 15 fills bytes 34
    // and 35, the last two.
    putWord(&bytes[2], frame.order);
    for (std::size_t i = 0; i < kWords; ++i)
        putWord(&bytes[4 + 2 * i], frame.words[i]);
    return bytes;
}

// The caller must supply 36 readable bytes. Bytes 0 and 1 are skipped.
Frame decodeFrame(const std::uint8_t* bytes) {
    Frame frame;
    frame.order = getWord(bytes + 2);
    for (std::size_t i = 0; i < kWords; ++i)
        frame.words[i] = getWord(bytes + 4 + 2 * i);
    return frame;
}

const char* orderName(std::uint16_t order) {
    struct Name {
        std::uint16_t code;
        const char* name;
    };
    static constexpr Name names[] = {
        {ORD_SETRAM, "ORD_SETRAM"},       {ORD_GETRAM, "ORD_GETRAM"},
        {ORD_SETEEPROM, "ORD_SETEEPROM"}, {ORD_GETEEPROM, "ORD_GETEEPROM"},
        {ORD_ECHO, "ORD_ECHO"},           {ORD_TEACH, "ORD_TEACH"},
        {ORD_VERSION, "ORD_VERSION"},     {ORD_LIVE, "ORD_LIVE"},
        {ORD_DATABLOCK, "ORD_DATABLOCK"}, {ORD_RESET, "ORD_RESET"},
        {ORD_REFRESH, "ORD_REFRESH"},     {ORD_DATA64, "ORD_DATA64"},
        {ORD_FLASHINFO, "ORD_FLASHINFO"},
    };
    // A linear search over 13 entries; a code not listed returns nullptr.
    for (const Name& n : names)
        if (n.code == order)
            return n.name;
    return nullptr;
}

} // namespace mx12sim
