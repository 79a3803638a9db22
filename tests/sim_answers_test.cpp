// The simulated controller's answer to every order code, over a real
// pseudo-terminal, without line pacing.

#include "sim/pty_simulator.h"
#include "sim/raw_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace mx12sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Request payload shared by several tests. DefaultRecordsPerChannelAndMemory checks that every
// word after the first differs from the stored records, so an answer that only echoed this request
// could not pass there.
constexpr Words kProgramDefaultA = {0, 500, 2048, 512, 49152, 20, 1, 100, 8, 1, 0, 0, 0, 0, 0, 0};

// Encodes the order and payload into a fixed-size frame, then copies it into a byte vector so it
// can be written to the port and compared with answers.
Bytes request(std::uint16_t order, const Words& words) {
    const FrameBytes f = encodeFrame({order, words});
    return {f.begin(), f.end()};
}

// Payload words of an answer frame, read high byte first.
Words payload(const Bytes& b) {
    // Words beyond a short answer stay zero because the loop stops once word i's low byte would
    // lie past the end. A 36-byte frame yields at most 16 words, taken from bytes 4 to 35 after
    // the four header bytes.
    Words w{};
    for (std::size_t i = 0; i < kWords && 5 + 2 * i < b.size(); ++i)
        w[i] = static_cast<std::uint16_t>(b[4 + 2 * i] << 8 | b[5 + 2 * i]);
    return w;
}

class SimAnswers : public ::testing::Test {
  protected:
    // Failing to open the pseudo-terminal aborts the test here, and pacing is switched off before
    // any request is written.
    void SetUp() override {
        ASSERT_TRUE(port.isOpen());
        sim.setPacing(false);
    }
    // The read may return fewer than n bytes if the 2.0 timeout runs out. This helper does not
    // check the length, so callers use askExactly or test b.size() themselves.
    Bytes ask(std::uint16_t order, const Words& words, std::size_t n = kFrameBytes) {
        EXPECT_TRUE(port.write(request(order, words)));
        return port.read(n, 2.0);
    }
    // Asks and checks that exactly n bytes come back and nothing after them.
    Bytes askExactly(std::uint16_t order, const Words& words, std::size_t n = kFrameBytes) {
        Bytes b = ask(order, words, n);
        EXPECT_EQ(b.size(), n);
        // Silence after the answer catches a simulator that sends extra bytes or answers twice.
        EXPECT_TRUE(port.readUntilQuiet(0.1, 0.3).empty()) << "bytes after the answer";
        return b;
    }
    void expectNoAnswer(std::uint16_t order, const Words& words) {
        // Recording the log size first lets the helper wait until this very request has been
        // logged. The quiet check then cannot pass just because the frame had not arrived yet.
        const std::size_t before = sim.frameLog().size();
        EXPECT_TRUE(port.write(request(order, words)));
        EXPECT_TRUE(sim.waitForFrames(before + 1, 2.0));
        EXPECT_TRUE(port.readUntilQuiet(0.15, 0.3).empty());
    }
    // Builds a package from eight DATABLOCK requests. Block b asks for offset b*16 with the source
    // in the second word, and its 16 payload words land at positions b*16 to b*16+15.
    Package readPackage(std::uint16_t source) {
        Package p{};
        for (std::uint16_t block = 0; block < 8; ++block) {
            const Bytes b = ask(ORD_DATABLOCK, {static_cast<std::uint16_t>(block * 16), source});
            EXPECT_EQ(b.size(), 36u);
            EXPECT_EQ(b[0], 0x00);
            EXPECT_EQ(b[1], 0x55);
            EXPECT_EQ(b[2], 0x00);
            EXPECT_EQ(b[3], 0x09);
            const Words w = payload(b);
            std::copy(w.begin(), w.end(), p.begin() + block * 16);
        }
        return p;
    }

    // Members are constructed in declaration order, so sim exists before port opens its
    // devicePath.
    PtySimulator sim;
    RawPort port{sim.devicePath()};
};

} // namespace

TEST_F(SimAnswers, EchoAcknowledgesWithTheRequestSentBack) {
    const Bytes expected = {0x00, 0x55, 0x00, 0x05, 0x00, 0xAA, 0x01, 0xF4, 0x08, 0x00, 0x02, 0x00,
                            0xC0, 0x00, 0x00, 0x14, 0x00, 0x01, 0x00, 0x64, 0x00, 0x08, 0x00, 0x01,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    // The whole answer must match byte for byte, with nothing following it.
    EXPECT_EQ(askExactly(ORD_ECHO, kProgramDefaultA), expected);
}

TEST_F(SimAnswers, FlashInfoIsAcknowledgedAndKept) {
    Bytes expected(36, 0);
    expected[1] = 0x55;
    expected[3] = 0x14;
    expected[5] = 0xAA;
    expected[6] = 0xBE;
    expected[7] = 0xEF;
    // Only the second request word comes back, in bytes 6 and 7 after the 0x00AA word. Both words
    // are kept, as flashInfo shows.
    EXPECT_EQ(askExactly(ORD_FLASHINFO, {0x1234, 0xBEEF}), expected);
    EXPECT_EQ(sim.flashInfo(), (std::array<std::uint16_t, 2>{0x1234, 0xBEEF}));
}

TEST_F(SimAnswers, DefaultRecordsPerChannelAndMemory) {
    // Channel A from RAM, byte for byte.
    const Bytes ramA = {0x00, 0x55, 0x00, 0x02, 0x00, 0x00, 0x02, 0x58, 0x02, 0x00, 0x00, 0x64,
                        0x41, 0x90, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x32, 0x00, 0x04, 0x00, 0x02,
                        0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x1C, 0x00, 0x0A};
    // A single-word request selects channel A and leaves the other words zero.
    EXPECT_EQ(askExactly(ORD_GETRAM, {0}), ramA);

    struct Case {
        std::uint16_t order;
        std::uint16_t channel;
        Words record;
    };
    // The memories differ for channel B: RAM holds 640 in word 2, EEPROM holds 600.
    const Case cases[] = {
        {ORD_GETRAM, 1, {1, 450, 640, 80, 0x8230, 12, 0, 50, 4, 2, 1, 1, 1, 2, 20, 10}},
        {ORD_GETEEPROM, 0, {0, 600, 480, 100, 0x4190, 12, 0, 50, 4, 2, 1, 1, 1, 2, 28, 10}},
        {ORD_GETEEPROM, 1, {1, 450, 600, 80, 0x8230, 12, 0, 50, 4, 2, 1, 1, 1, 2, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " channel " << c.channel);
        // Sending the program defaults with only the channel swapped proves the answer comes from
        // the stored record, not from the request.
        Words req = kProgramDefaultA;
        req[0] = c.channel;
        const Bytes b = askExactly(c.order, req);
        ASSERT_EQ(b.size(), 36u);
        // b[3] is only the low byte of the order word, so this check suits orders below 256.
        EXPECT_EQ(b[3], c.order);
        EXPECT_EQ(payload(b), c.record);
        // Every word differs from the program's own defaults but the channel.
        for (std::size_t i = 1; i < kWords; ++i)
            EXPECT_NE(c.record[i], kProgramDefaultA[i]) << "word " << i;
    }
}

TEST_F(SimAnswers, SetStoresPerChannelAndMemoryWithoutAnswer) {
    // Words after the channel are base+i, so every case stores distinct contents. Base 0xFFF0
    // reaches exactly 0xFFFF at word 15.
    auto record = [](std::uint16_t channel, std::uint16_t base) {
        Words w{};
        w[0] = channel;
        for (std::size_t i = 1; i < kWords; ++i)
            w[i] = static_cast<std::uint16_t>(base + i);
        return w;
    };
    struct Case {
        std::uint16_t set, get;
        std::uint16_t channel;
        std::uint16_t base;
    };
    const Case cases[] = {
        {ORD_SETRAM, ORD_GETRAM, 0, 100},
        {ORD_SETRAM, ORD_GETRAM, 1, 200},
        {ORD_SETEEPROM, ORD_GETEEPROM, 0, 300},
        {ORD_SETEEPROM, ORD_GETEEPROM, 1, 0xFFF0},
    };
    // All four stores run before any read, so a set that overwrote another channel or memory would
    // show in the reads.
    for (const Case& c : cases)
        expectNoAnswer(c.set, record(c.channel, c.base));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.get << " channel " << c.channel);
        EXPECT_EQ(payload(askExactly(c.get, {c.channel})), record(c.channel, c.base));
    }
    EXPECT_EQ(sim.ramRecord(1), record(1, 200));
    EXPECT_EQ(sim.eepromRecord(0), record(0, 300));

    // Any channel number but 0 means channel B; the stored record says 1.
    Words r = record(7, 400);
    expectNoAnswer(ORD_SETRAM, r);
    // The stored copy has its channel normalised to 1, so the expected record is adjusted. Asking
    // with channel 2 then also reads channel B.
    r[0] = 1;
    EXPECT_EQ(sim.ramRecord(1), r);
    EXPECT_EQ(payload(askExactly(ORD_GETRAM, {2})), r);
}

TEST_F(SimAnswers, VersionIsPlainZeroPaddedText) {
    Bytes expected(36, 0);
    // The version answer has no header: the text starts at byte 0 and is zero-padded to 36 bytes.
    const std::string text = "MX12-SIM firmware V1.12";
    std::copy(text.begin(), text.end(), expected.begin());
    EXPECT_EQ(askExactly(ORD_VERSION, {}), expected);

    // A 40-character text is cut to the 36-byte frame, keeping its first 36 characters.
    sim.setFirmwareText("0123456789012345678901234567890123456789");
    const Bytes cut = askExactly(ORD_VERSION, {});
    EXPECT_EQ(std::string(cut.begin(), cut.end()), "012345678901234567890123456789012345");
}

TEST_F(SimAnswers, LiveValuesMoveInPlausibleShapes) {
    const Words ramA = sim.ramRecord(0);
    const Words ramB = sim.ramRecord(1);
    std::set<int> inputs;
    std::set<int> normA;
    // Start values lie below and above any 16-bit word, so the first monotonic checks always pass.
    int lastMaxA = -1, lastMinA = 70000;
    bool aboveBandA = false, belowBandB = false;
    for (int n = 0; n < 300; ++n) {
        const Bytes b = ask(ORD_LIVE, kProgramDefaultA);
        ASSERT_EQ(b.size(), 36u);
        ASSERT_EQ(b[0], 0x00);
        ASSERT_EQ(b[1], 0x55);
        ASSERT_EQ(b[2], 0x00);
        ASSERT_EQ(b[3], 0x08);
        const Words w = payload(b);
        // Layout as checked below: 0 and 1 are normalised A and B, 2 and 3 raw, 6 and 7 maxima, 8
        // and 9 minima, 10 is A's distance from its reference, and 14 and 15 copy RAM words 3 and
        // 2.
        const int valA = w[0], valB = w[1];
        EXPECT_LE(valA, 1024);
        EXPECT_LE(valB, 1024);
        EXPECT_LE(w[2], 4095);
        EXPECT_LE(w[3], 4095);
        EXPECT_EQ(w[4], kAmax);
        EXPECT_EQ(w[5], kBmax);
        // The trackers hold everything seen so far.
        EXPECT_GE(w[6], valA);
        EXPECT_LE(w[8], valA);
        EXPECT_GE(w[7], valB);
        EXPECT_LE(w[9], valB);
        // No REFRESH is sent in this loop, so the running maximum must never fall and the running
        // minimum never rise.
        EXPECT_GE(w[6], lastMaxA);
        EXPECT_LE(w[8], lastMinA);
        lastMaxA = w[6];
        lastMinA = w[8];
        EXPECT_EQ(w[10], std::abs(valA - ramA[2]));
        EXPECT_GE(w[13], 20);
        EXPECT_LE(w[13], 60);
        EXPECT_EQ(w[14], ramA[3]);
        EXPECT_EQ(w[15], ramA[2]);
        // Switching outputs: bit 0 while A is outside its band, bit 8 for B.
        EXPECT_EQ((w[12] & 0x0001) != 0, std::abs(valA - ramA[2]) > ramA[3]);
        EXPECT_EQ((w[12] & 0x0100) != 0, std::abs(valB - ramB[2]) > ramB[3]);
        // No bits besides the two outputs may ever be set.
        EXPECT_EQ(w[12] & ~0x0101, 0);
        // Raw values follow the normalised ones: norm = 1024 * raw / max.
        EXPECT_NEAR(w[2], valA * kAmax / 1024.0, 10);
        inputs.insert(w[12]);
        normA.insert(valA);
        // Across 300 samples, A must leave its band upward and B downward at least once, so both
        // outputs are exercised.
        aboveBandA = aboveBandA || valA > ramA[2] + ramA[3];
        belowBandB = belowBandB || valB < ramB[2] - ramB[3];
        EXPECT_EQ(sim.lastLiveValues(), w);
    }
    EXPECT_TRUE(aboveBandA);
    EXPECT_TRUE(belowBandB);
    EXPECT_TRUE(inputs.count(0) && inputs.count(0x0001) && inputs.count(0x0100));
    // More than 50 distinct A values show a moving signal, not a few repeated levels.
    EXPECT_GT(normA.size(), 50u);
}

TEST_F(SimAnswers, DataPackageAssemblesFromEightBlocks) {
    for (std::uint16_t source = 0; source < 8; ++source) {
        SCOPED_TRACE(testing::Message() << "source " << source);
        const Package p = readPackage(source);
        EXPECT_EQ(p, sim.package(source));
        // Each package must stay within 1024 and must not be flat.
        EXPECT_LE(*std::max_element(p.begin(), p.end()), 1024);
        EXPECT_NE(*std::max_element(p.begin(), p.end()), *std::min_element(p.begin(), p.end()));
    }
    EXPECT_TRUE(port.readUntilQuiet(0.1, 0.3).empty()) << "bytes after the answers";
    // Channel A's pulse crosses its trigger level; the maxima only rise.
    const Package a = readPackage(0);
    // The trigger level is RAM word 4 with its top two bits masked. For EEPROM's 0x4190, that
    // gives 0x0190 = 400.
    const int level = sim.ramRecord(0)[4] & 0x3FFF;
    EXPECT_LT(*std::min_element(a.begin(), a.end()), level);
    EXPECT_GT(*std::max_element(a.begin(), a.end()), level);
    const Package maxA = readPackage(4);
    EXPECT_TRUE(std::is_sorted(maxA.begin(), maxA.end()));
}

TEST_F(SimAnswers, DataBlockOutsideThePackageReadsZero) {
    Package set{};
    for (std::size_t i = 0; i < set.size(); ++i)
        set[i] = static_cast<std::uint16_t>(1000 + i);
    sim.setPackage(3, set);
    // Package values are 1000+i, so offset 120 returns 1120 to 1127 and then eight zeros past the
    // end.
    const Words tail = payload(askExactly(ORD_DATABLOCK, {120, 3}));
    for (std::size_t i = 0; i < kWords; ++i)
        EXPECT_EQ(tail[i], i < 8 ? 1120 + i : 0u) << i;
    // Source 9 has no package and reads all zeros.
    EXPECT_EQ(payload(askExactly(ORD_DATABLOCK, {0, 9})), Words{});
}

TEST_F(SimAnswers, RawBlockOf64Words) {
    Package set{};
    // Word i gets high byte i and low byte 0x55, which makes each sample's position visible in the
    // raw bytes.
    for (std::size_t i = 0; i < set.size(); ++i)
        set[i] = static_cast<std::uint16_t>(0x0100 * i + 0x55);
    sim.setPackage(5, set);
    for (std::uint16_t offset : {0, 64, 128, 192}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        const Bytes b = askExactly(ORD_DATA64, {offset, 5}, kBlockBytes);
        ASSERT_EQ(b.size(), 128u);
        // No sync and no order word: sample k of the half, high byte first.
        const std::size_t first = offset % 128;
        for (std::size_t k = 0; k < 64; ++k) {
            EXPECT_EQ(b[2 * k], (first + k) & 0xFF);
            EXPECT_EQ(b[2 * k + 1], 0x55);
        }
    }
}

TEST_F(SimAnswers, TeachTakesTheMeasuredValueAsReference) {
    const Bytes b = askExactly(ORD_TEACH, kProgramDefaultA);
    EXPECT_EQ(b[3], ORD_TEACH);
    EXPECT_EQ(b[4], 0x00);
    EXPECT_EQ(b[5], 0xAA);
    // The reference that teach stores must equal A's last measured live value.
    const std::uint16_t measured = sim.lastLiveValues()[0];
    EXPECT_EQ(sim.ramRecord(0)[2], measured);
    EXPECT_EQ(payload(askExactly(ORD_GETRAM, {0}))[2], measured);
    // 480 is channel A's default EEPROM word 2 from the defaults test.
    EXPECT_EQ(sim.eepromRecord(0)[2], 480) << "teach changes RAM only";
    EXPECT_EQ(payload(ask(ORD_LIVE, {}))[15], measured);
}

TEST_F(SimAnswers, ResetRestoresRamFromEeprom) {
    // Only channel B's RAM changes, yet after RESET both channels must match EEPROM.
    Words changed = sim.ramRecord(1);
    changed[3] = 333;
    expectNoAnswer(ORD_SETRAM, changed);
    const Bytes b = askExactly(ORD_RESET, kProgramDefaultA);
    EXPECT_EQ(b[3], ORD_RESET);
    EXPECT_EQ(b[5], 0xAA);
    EXPECT_EQ(payload(askExactly(ORD_GETRAM, {1})), sim.eepromRecord(1));
    EXPECT_EQ(payload(askExactly(ORD_GETRAM, {0})), sim.eepromRecord(0));
}

TEST_F(SimAnswers, RefreshRestartsTrackersAndCapturesPackages) {
    Words w{};
    // Sixty live reads let maximum and minimum drift apart, so the restart is observable; the
    // ASSERT stops the test if they did not.
    for (int n = 0; n < 60; ++n)
        w = payload(ask(ORD_LIVE, {}));
    ASSERT_GT(w[6], w[8]) << "maximum and minimum have drifted apart";
    Package flat{};
    // A flat package of 7s is planted, so a fresh capture by REFRESH shows up as a change.
    flat.fill(7);
    sim.setPackage(0, flat);

    const Bytes b = askExactly(ORD_REFRESH, kProgramDefaultA);
    EXPECT_EQ(b[3], ORD_REFRESH);
    EXPECT_EQ(b[5], 0xAA);
    w = payload(ask(ORD_LIVE, {}));
    // Right after the refresh, both trackers must sit at the current value.
    EXPECT_EQ(w[6], w[0]);
    EXPECT_EQ(w[8], w[0]);
    EXPECT_EQ(w[7], w[1]);
    EXPECT_EQ(w[9], w[1]);
    EXPECT_NE(sim.package(0), flat);
}

TEST_F(SimAnswers, UnknownCodesAreLoggedButNotAnswered) {
    // Each code must be logged with no answer, and the log indices follow this loop's order.
    for (std::uint16_t code : {0, 13, 19, 21, 0x1234, 0xFFFF})
        expectNoAnswer(code, {code});
    const auto log = sim.frameLog();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[3].frame.order, 21);
    EXPECT_EQ(log[4].frame.order, 0x1234);
    EXPECT_EQ(log[5].frame.words[0], 0xFFFF);
    // An empty answer field records that nothing was sent back.
    EXPECT_TRUE(log[5].answer.empty());
}
