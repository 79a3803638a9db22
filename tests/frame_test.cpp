// The 36-byte frame: composition and decoding, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/frame.h"
#include "state/globals.h"
#include "state/para_record.h"

using namespace mx12;

namespace {

// Copies the FRAME_LEN bytes that the last FillTxBuf call composed.
std::vector<unsigned char> WrittenFrame() {
    return {reinterpret_cast<unsigned char*>(szWriteBuf),
            reinterpret_cast<unsigned char*>(szWriteBuf) + FRAME_LEN};
}

} // namespace

TEST(Frame, EchoWithDefaultChannelARecordIsByteExact) {
    mx12::sync = 0x55;
    SetParameterDefaults();
    CopyVarsToPP(0);
    FillTxBuf(ORD_ECHO, pp);
    // The frame starts with a zero byte, then the sync byte, then the order high byte first, and
    // from byte 4 the words of pp, each high byte first.
    const std::vector<unsigned char> expected = {
        0x00, 0x55, 0x00, 0x05, 0x00, 0x00, 0x01, 0xF4, 0x08, 0x00, 0x02, 0x00,
        0xC0, 0x00, 0x00, 0x14, 0x00, 0x01, 0x00, 0x64, 0x00, 0x08, 0x00, 0x01,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(WrittenFrame(), expected);
}

TEST(Frame, EveryWordTravelsHighByteFirst) {
    mx12::sync = 0x55;
    std::uint16_t words[PNUM];
    for (int i = 0; i < PNUM; ++i) {
        // Word i is 0x0102 times (i+1), so word 0 travels as 0x01 then 0x02. Word 15 has 0xEDCB
        // added, giving 0xFDEB.
        words[i] = static_cast<std::uint16_t>(0x0102 * (i + 1) + (i == 15 ? 0xEDCB : 0));
    }
    // Word 3 is set to 0xFFFF, so it must land as 0xFF in bytes 10 and 11.
    words[3] = 0xFFFF;
    FillTxBuf(0x1234, words);
    const auto frame = WrittenFrame();
    EXPECT_EQ(frame[2], 0x12);
    EXPECT_EQ(frame[3], 0x34);
    for (int i = 0; i < PNUM; ++i) {
        EXPECT_EQ(frame[4 + 2 * i], words[i] >> 8) << "word " << i;
        EXPECT_EQ(frame[5 + 2 * i], words[i] & 0xFF) << "word " << i;
    }
    EXPECT_EQ(frame[10], 0xFF);
    EXPECT_EQ(frame[11], 0xFF);
}

TEST(Frame, DecodeTakesOrderWordWhateverTheSyncBytesHold) {
    // The order is decoded the same way whatever sync bytes precede it, even 0xFF 0xFF.
    const unsigned char syncBytes[][2] = {{0x00, 0x55}, {0xAB, 0xCD}, {0xFF, 0xFF}};
    for (const auto& s : syncBytes) {
        std::memset(szReadBuf, 0, FRAME_LEN);
        szReadBuf[0] = static_cast<char>(s[0]);
        szReadBuf[1] = static_cast<char>(s[1]);
        szReadBuf[2] = 0x12;
        szReadBuf[3] = 0x34;
        order = 0;
        GetRxBuf(PNUM);
        EXPECT_EQ(order, 0x1234);
    }
}

TEST(Frame, EncodeThenDecodeRestoresEveryWord) {
    mx12::sync = 0x55;
    std::uint16_t words[PNUM];
    for (int i = 0; i < PNUM; ++i) {
        // Values go up to 15*4099 = 61485, and 0xFFFF in word 0 checks that the full 16-bit range
        // survives the round trip.
        words[i] = static_cast<std::uint16_t>(i == 0 ? 0xFFFF : i * 4099);
    }
    FillTxBuf(ORD_LIVE, words);
    std::memcpy(szReadBuf, szWriteBuf, FRAME_LEN);
    std::memset(pp, 0, sizeof pp);
    GetRxBuf(PNUM);
    EXPECT_EQ(order, ORD_LIVE);
    for (int i = 0; i < PNUM; ++i) {
        EXPECT_EQ(pp[i], words[i]) << "word " << i;
    }
    EXPECT_EQ(pp[0], 65535);
}

// Runs under the address sanitizer too: a count past PNUM must not write past pp.
TEST(Frame, DecodeCountBeyondTheRecordStopsAtItsEnd) {
    // The whole read buffer is filled with 0x11, so every decoded word reads 0x1111, and a count
    // of 1000 reaches far past PNUM.
    std::memset(szReadBuf, 0x11, SERIAL_BUF_LEN);
    GetRxBuf(1000);
    for (int i = 0; i < PNUM; ++i) {
        EXPECT_EQ(pp[i], 0x1111);
    }
}
