// The simulated controller's own frame codec and the frame reader that finds
// frames in a byte stream.

#include "sim/frame.h"
#include "sim/frame_reader.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mx12sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the simulator's frame codec and its FrameReader. encodeFrame lays out an order and
// sixteen words as 36 bytes: the sync 00 55, then every value high byte first. decodeFrame reads
// the bytes back without looking at the sync. FrameReader is fed pieces of a stream, each with the
// time it arrived. It hunts for 00 55, appends every complete frame to the caller's vector and
// counts each byte it throws away. In paced mode it also stamps frames with line-rate times, and
// dropStale clears a partial frame left too long.
Bytes toBytes(const FrameBytes& f) {
    return {f.begin(), f.end()};
}

// The program's default channel A record.
constexpr Words kProgramDefaultA = {0, 500, 2048, 512, 49152, 20, 1, 100, 8, 1, 0, 0, 0, 0, 0, 0};

} // namespace

TEST(SimCodec, EncodesHighByteFirst) {
    struct Case {
        const char* name;
        Frame frame;
        Bytes bytes;
    };
    Words ffff{};
    ffff.fill(0xFFFF);
    // In the first case, order 5 fills bytes 2-3, word 1 (500) becomes 01 F4 at bytes 6-7, and
    // word 4 (49152) becomes C0 00 at bytes 12-13.
    const Case cases[] = {
        {"echo with the default record",
         {ORD_ECHO, kProgramDefaultA},
         {0x00, 0x55, 0x00, 0x05, 0x00, 0x00, 0x01, 0xF4, 0x08, 0x00, 0x02, 0x00,
          0xC0, 0x00, 0x00, 0x14, 0x00, 0x01, 0x00, 0x64, 0x00, 0x08, 0x00, 0x01,
          0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0}},
        {"all ones",
         {0x1234, ffff},
         [] {
             Bytes b(36, 0xFF);
             b[0] = 0x00;
             b[1] = 0x55;
             b[2] = 0x12;
             b[3] = 0x34;
             return b;
         }()},
        {"data block request",
         {ORD_DATABLOCK, {112, 5}},
         [] {
             // Words given as {112, 5} fill words 0 and 1 and leave words 2 to 15 zero, so only
             // bytes 3, 5 and 7 differ from zero after the sync.
             Bytes b(36, 0);
             b[1] = 0x55;
             b[3] = 0x09;
             b[5] = 112;
             b[7] = 5;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toBytes(encodeFrame(c.frame)), c.bytes);
        const Frame back = decodeFrame(c.bytes.data());
        EXPECT_EQ(back.order, c.frame.order);
        EXPECT_EQ(back.words, c.frame.words);
    }
}

TEST(SimCodec, DecodeIgnoresTheSyncBytes) {
    // Bytes 0-1 hold no sync, yet decoding still takes order 0x1234 from bytes 2-3 and word 0 from
    // bytes 4-5 as 0xFFFF, which is 65535.
    Bytes b(36, 0);
    b[0] = 0xAB;
    b[1] = 0xCD;
    b[2] = 0x12;
    b[3] = 0x34;
    b[4] = 0xFF;
    b[5] = 0xFF;
    const Frame f = decodeFrame(b.data());
    EXPECT_EQ(f.order, 0x1234);
    EXPECT_EQ(f.words[0], 65535);
}

namespace {

Bytes echoFrame(std::uint16_t word0 = 0) {
    Words w = kProgramDefaultA;
    w[0] = word0;
    return toBytes(encodeFrame({ORD_ECHO, w}));
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(SimFrameReader, FindsFramesBySyncAndResynchronises) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::uint16_t> word0s; // word 0 of each frame expected
        std::size_t discarded;
    };
    const Bytes e1 = echoFrame(1), e2 = echoFrame(2), e7 = echoFrame(7);
    // The first ten bytes of echo frame 7: a sync and the start of a frame, but no complete frame.
    const Bytes partial(e7.begin(), e7.begin() + 10);
    const Case cases[] = {
        {"one frame", e1, {1}, 0},
        {"garbage first", join({{0xFF, 0x55, 0x12, 0x00, 0x13}, e1}), {1}, 5},
        {"a lone 00 before the sync", join({{0x00}, e1}), {1}, 1},
        {"two frames back to back", join({e1, e2}), {1, 2}, 0},
        {"garbage between frames", join({e1, {0x55, 0xAA}, e2}), {1, 2}, 2},
        // Without a quiet gap the partial frame takes 26 bytes of e1 along;
        // e1's last ten bytes are then garbage and e2 is found again.
        {"a partial frame swallows the start of the next", join({partial, e1, e2}), {7, 2}, 10},
        {"nothing but garbage", Bytes(100, 0x55), {}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs three times, so the frames found and the count discarded must not depend
        // on how the stream is cut into feed calls.
        for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{17}}) {
            FrameReader reader;
            std::vector<ReceivedFrame> frames;
            // Fed in one piece, or byte by byte, or in pieces of 17.
            const std::size_t step = split == 0 ? c.stream.size() : split;
            for (std::size_t i = 0; i < c.stream.size(); i += step)
                reader.feed(c.stream.data() + i, std::min(step, c.stream.size() - i), 1.0, frames);
            ASSERT_EQ(frames.size(), c.word0s.size());
            for (std::size_t k = 0; k < frames.size(); ++k) {
                EXPECT_EQ(frames[k].frame.order, ORD_ECHO);
                EXPECT_EQ(frames[k].frame.words[0], c.word0s[k]);
            }
            // In "garbage first" all five bytes are discarded: 55 without a leading 00 fails, and
            // so does 00 followed by 13.
            EXPECT_EQ(reader.discarded(), c.discarded);
        }
    }
}

TEST(SimFrameReader, DropsAStalePartialFrameAfterAQuietGap) {
    const Bytes e1 = echoFrame(1);
    FrameReader reader;
    std::vector<ReceivedFrame> frames;
    reader.feed(e1.data(), 10, 5.0, frames);
    EXPECT_DOUBLE_EQ(reader.staleAt(), 5.0 + kStaleSeconds);
    EXPECT_FALSE(reader.dropStale(5.0 + kStaleSeconds / 2));
    // The drop happens at staleAt itself, not only after it. Afterwards staleAt is negative while
    // nothing is pending, and the ten bytes count as discarded.
    EXPECT_TRUE(reader.dropStale(5.0 + kStaleSeconds));
    EXPECT_LT(reader.staleAt(), 0);
    EXPECT_EQ(reader.discarded(), 10u);
    reader.feed(e1.data(), e1.size(), 6.0, frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.words[0], 1);
}

TEST(SimFrameReader, PacedArrivalFollowsTheLineRate) {
    const double t0 = 100.0;
    const double frameTime = 36 * kByteSeconds; // 18.75 ms
    const Bytes two = join({echoFrame(1), echoFrame(2)});
    FrameReader reader;
    std::vector<ReceivedFrame> frames;
    reader.feed(two.data(), two.size(), t0, frames);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_DOUBLE_EQ(frames[0].firstByteAt, t0);
    // All 72 bytes came in one call, yet the first frame completes 36 byte times (0.01875 s) after
    // its first byte.
    EXPECT_NEAR(frames[0].completeAt, t0 + 0.01875, 1e-9);
    // On a real line the second frame starts only when the first has passed.
    EXPECT_NEAR(frames[1].firstByteAt, t0 + frameTime, 1e-9);
    EXPECT_NEAR(frames[1].completeAt, t0 + 2 * frameTime, 1e-9);

    // A last byte that is read late makes the frame complete only then.
    const Bytes e = echoFrame(3);
    reader.feed(e.data(), 35, t0 + 1, frames);
    reader.feed(e.data() + 35, 1, t0 + 1.05, frames);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_DOUBLE_EQ(frames[2].firstByteAt, t0 + 1);
    // The real arrival wins over the paced estimate: t0 + 1.05 is later than t0 + 1 + 0.01875, so
    // completeAt takes it.
    EXPECT_DOUBLE_EQ(frames[2].completeAt, t0 + 1.05);

    FrameReader unpaced;
    // With pacing off, every frame gets the time of its feed call, both for its first byte and for
    // its completion.
    unpaced.setPaced(false);
    frames.clear();
    unpaced.feed(two.data(), two.size(), t0, frames);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_DOUBLE_EQ(frames[1].firstByteAt, t0);
    EXPECT_DOUBLE_EQ(frames[1].completeAt, t0);
}
