// The serial layer's network devices: the telnet and com-port state machine
// on byte tables; the URL forms; and ports opened on socket:// and
// rfc2217:// devices against real servers on 127.0.0.1 (the simulator's own
// device server, and ser2net serving the simulator's pseudo-terminal), with
// real bytes through the same calls the program makes.
#include "platform/rs232.h"
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <thread>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/frame.h"
#include "sim/net_simulator.h"
#include "sim/pty_simulator.h"
#include "support/net_servers.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace telnet;

// Elapsed time in seconds on the steady clock, so the time limits in these tests are not affected
// by changes to the system clock.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds a byte string from integer values. Each value is cast to char, so values from 128 to 255
// become the raw bytes a telnet stream carries; for example, {0xFF, 0x01} gives a two-byte string
// that starts with IAC.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) {
        s += static_cast<char>(b);
    }
    return s;
}

// Renders bytes as upper-case hex pairs, each followed by a space, so "\xFF\x01" becomes "FF 01 ".
// Failed comparisons then show readable bytes instead of raw control characters.
std::string Hex(const std::string& bytes) {
    std::string text;
    // Room for two hex digits, a space and the terminating NUL that snprintf writes.
    char b[4];
    // Reading each byte as unsigned char stops values above 0x7F from being sign-extended into
    // long hex text.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        text += b;
    }
    return text;
}

// --- the state machine --------------------------------------------------------------

TEST(Telnet, EscapeDoublesEveryIacAndNothingElse) {
    // Each case pairs the bytes handed to Escape with the exact bytes expected on the wire.
    const struct {
        std::string data, wire;
    } cases[] = {
        {"", ""},
        {Bytes({0x00, 0x55, 0x00, 0x08}), Bytes({0x00, 0x55, 0x00, 0x08})},
        {Bytes({0xFF}), Bytes({0xFF, 0xFF})},
        {Bytes({0x01, 0xFF, 0xFF, 0x02}), Bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02})},
        {Bytes({0xFE, 0xFF, 0x00}), Bytes({0xFE, 0xFF, 0xFF, 0x00})},
    };
    for (const auto& c : cases) {
        // The output starts as "x" to show that Escape appends to what the string already holds
        // instead of replacing it.
        std::string out = "x";
        Escape(c.data.data(), c.data.size(), out);
        EXPECT_EQ(Hex(out), Hex("x" + c.wire)) << Hex(c.data);
    }
}

// After the client's opening, what a server sends and what the client must
// answer: every request gets one answer, an answer to the client's own
// request gets none (so no two ends ever answer each other for ever).
TEST(Telnet, EachServerRequestGetsOneAnswerAndAnswersGetNone) {
    // These are int copies of the telnet command constants, so they can sit in the int initializer
    // lists of Bytes next to plain option numbers.
    const int will = WILL, wont = WONT, doo = DO, dont = DONT, iac = IAC;
    // server is what the server sends after the client's opening, and reply is the exact answer
    // expected. agreed says whether negotiation ends complete, and refusal is the text naming a
    // turned-down option, or null when there is none.
    const struct {
        const char* what;
        std::string server, reply;
        bool agreed;
        const char* refusal;
    } cases[] = {
        {"agreement to all three", Bytes({iac, doo, 0, iac, will, 0, iac, doo, 44}), "", true,
         nullptr},
        {"the same agreement twice",
         Bytes({iac, doo, 0, iac, will, 0, iac, doo, 44, iac, doo, 0, iac, will, 0, iac, doo, 44}),
         "", true, nullptr},
        {"echo offered is refused", Bytes({iac, will, OPT_ECHO}), Bytes({iac, dont, OPT_ECHO}),
         false, nullptr},
        {"a terminal type asked for is refused", Bytes({iac, doo, 24}), Bytes({iac, wont, 24}),
         false, nullptr},
        {"suppress-go-ahead is taken both ways", Bytes({iac, will, 3, iac, doo, 3}),
         Bytes({iac, doo, 3, iac, will, 3}), false, nullptr},
        {"a refusal of something never offered gets no answer", Bytes({iac, dont, 24}), "", false,
         nullptr},
        {"the com-port option turned down", Bytes({iac, doo, 0, iac, will, 0, iac, dont, 44}), "",
         false, "the com-port option (RFC 2217)"},
        {"binary mode turned down", Bytes({iac, wont, 0, iac, doo, 44}), "", false, "binary mode"},
        {"binary mode withdrawn after agreeing",
         Bytes({iac, doo, 0, iac, will, 0, iac, doo, 44, iac, wont, 0}), Bytes({iac, dont, 0}),
         false, "binary mode"},
    };
    for (const auto& c : cases) {
        ComPortClient client;
        // The opening offers binary mode, asks for the server's binary mode and offers the
        // com-port option. These are the option numbers 0 and 44 that the cases name, and all
        // three must be agreed before Agreed turns true.
        EXPECT_EQ(Hex(client.Start()), Hex(Bytes({iac, will, 0, iac, doo, 0, iac, will, 44})));
        std::string data, reply;
        // Receive splits its input: data goes to the first string, and bytes the client must send
        // back go to the second. Negotiation on its own must yield no data.
        client.Receive(c.server.data(), c.server.size(), data, reply);
        EXPECT_EQ(Hex(reply), Hex(c.reply)) << c.what;
        EXPECT_EQ(data, "") << c.what;
        EXPECT_EQ(client.Agreed(), c.agreed) << c.what;
        EXPECT_STREQ(client.Refusal(), c.refusal) << c.what;
    }
}

// A stream as a server sends it once the line runs: data with 0xFF doubled,
// the answers to the settings, notifications and stray commands between.
TEST(Telnet, DataComesOutWholeWhereverTheBytesAreSplit) {
    const int iac = IAC, sb = SB, se = SE;
    // The stream mixes data, with each 0xFF sent doubled, and commands: three option-44
    // sub-negotiations, a NOP, and a WILL of option 3. The DO 3 answering that WILL is the only
    // reply expected.
    const std::string stream =
        Bytes({0x00, 0x55, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x12}) +
        Bytes({iac, sb, 44, 101, 0x00, 0x00, 0x4B, 0x00, iac, se}) + // baud confirmed
        Bytes({0x34, 0xFF, 0xFF, 0x00}) + Bytes({iac, sb, 44, 106, 0x60, iac, se}) + // line state
        Bytes({iac, 241}) +                                                          // NOP
        Bytes({iac, sb, 44, 107, 0xFF, 0xFF, iac, se}) + // modem state 0xFF, doubled
        Bytes({iac, WILL, 3}) + Bytes({0x56, 0xFF, 0xFF});
    // The four 0xFF pairs of the first chunk give two 0xFF bytes, and each later pair gives one.
    // No byte of a sub-negotiation, not even the doubled modem state, shows up as data.
    const std::string data =
        Bytes({0x00, 0x55, 0x00, 0x08, 0xFF, 0xFF, 0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF});
    const std::string reply = Bytes({iac, DO, 3});
    // Feeds the stream through one client in pieces that end at the given offsets. The client must
    // carry a half-read command or IAC across calls, so the joined output is the same wherever the
    // cuts fall.
    const auto feed = [&](const std::vector<std::size_t>& cuts) {
        ComPortClient client;
        client.Start();
        std::string got, answered;
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            client.Receive(stream.data() + from, cut - from, got, answered);
            from = cut;
        }
        // The tail after the last cut, or the whole stream when there are no cuts.
        client.Receive(stream.data() + from, stream.size() - from, got, answered);
        // Only the first cut is reported. That identifies each single-cut run, while the
        // one-byte-per-call run reports 1.
        EXPECT_EQ(Hex(got), Hex(data)) << "cut at " << (cuts.empty() ? 0 : cuts.front());
        EXPECT_EQ(Hex(answered), Hex(reply));
    };
    // Whole stream first, then every single split point, then one byte per call, so every parser
    // state meets a call boundary.
    feed({});
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        feed({cut});
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        everyByte.push_back(cut);
    }
    feed(everyByte);
}

// After Configure, a set of answers is fed in. SettingsConfirmed needs all four line settings
// answered, while the flow-control answer is optional. A confirmed value that differs from the one
// asked is named in Mismatch.
TEST(Telnet, ConfirmationsAreComparedWithTheSettingsAsked) {
    const int iac = IAC, sb = SB, se = SE;
    // Builds an option-44 sub-negotiation from a command byte and value bytes, doubling any 0xFF
    // in the value. For example, command 101 with {0xFF} gives IAC SB 44 101 FF FF IAC SE.
    const auto answer = [&](int command, std::initializer_list<int> value) {
        std::string s = Bytes({iac, sb, 44, command});
        for (int v : value) {
            s += static_cast<char>(v);
            if (v == 0xFF) {
                s += static_cast<char>(0xFF);
            }
        }
        return s + Bytes({iac, se});
    };
    // A server answer carries the client's command plus 100, so 101 to 104 answer baud, data size,
    // parity and stop size. The baud value is four bytes big-endian: 00 00 4B 00 is 19200, just as
    // 00 00 25 80 is the 9600 named below.
    const std::string baud = answer(101, {0x00, 0x00, 0x4B, 0x00});
    const std::string size = answer(102, {8}), parity = answer(103, {1}), stop = answer(104, {1});
    // confirmed says whether all four settings were answered. mismatch is the text naming a
    // confirmed value that differs from the one asked, and is empty when they agree; 00 00 FF 00
    // must be undoubled to read as 65280.
    const struct {
        const char* what;
        std::string answers;
        bool confirmed;
        const char* mismatch;
    } cases[] = {
        {"all four", baud + size + parity + stop, true, ""},
        {"all four and the flow control", baud + size + parity + stop + answer(105, {1}), true, ""},
        {"three of four", baud + size + parity, false, ""},
        {"another baud rate", answer(101, {0x00, 0x00, 0x25, 0x80}) + size + parity + stop, true,
         "9600 baud"},
        {"seven data bits", baud + answer(102, {7}) + parity + stop, true, "7 data bits"},
        {"even parity", baud + size + answer(103, {3}) + stop, true, "even parity"},
        {"two stop bits", baud + size + parity + answer(104, {2}), true, "2 stop bits"},
        {"a value with 0xFF", answer(101, {0x00, 0x00, 0xFF, 0x00}) + size + parity + stop, true,
         "65280 baud"},
    };
    for (const auto& c : cases) {
        ComPortClient client;
        client.Start();
        // Configure returns the requests to send for default LineSettings, which the expectation
        // spells out byte for byte. The answers fed in afterwards are compared with these
        // requests.
        const std::string asked = client.Configure(LineSettings{}, false);
        // Baud rate, data size, parity, stop size, flow control, purge.
        EXPECT_EQ(Hex(asked),
                  Hex(answer(1, {0x00, 0x00, 0x4B, 0x00}) + answer(2, {8}) + answer(3, {1}) +
                      answer(4, {1}) + answer(5, {1}) + answer(12, {3})));
        std::string data, reply;
        client.Receive(c.answers.data(), c.answers.size(), data, reply);
        EXPECT_EQ(client.SettingsConfirmed(), c.confirmed) << c.what;
        EXPECT_EQ(client.Mismatch(), c.mismatch) << c.what;
        // Answers are never data, even when their values hold doubled 0xFF bytes.
        EXPECT_EQ(data, "") << c.what;
    }
}

// A 5000-byte sub-negotiation, one cut short by IAC WILL, and a lone IAC at the end must each
// leave the data byte after them intact.
TEST(Telnet, HostileBytesNeitherOverrunNorLoseTheDataAfterThem) {
    const int iac = IAC, sb = SB, se = SE;
    const struct {
        const char* what;
        std::string bytes, data;
    } cases[] = {
        {"a sub-negotiation far longer than any answer",
         Bytes({iac, sb, 44, 101}) + std::string(5000, 'x') + Bytes({iac, se, 'A'}), "A"},
        {"a sub-negotiation ended by a command instead of SE",
         Bytes({iac, sb, 44, 101, 1, iac, WILL, 3, 'B'}), "B"},
        {"an IAC as the very last byte", Bytes({'C', iac}), "C"},
    };
    for (const auto& c : cases) {
        ComPortClient client;
        client.Start();
        std::string data, reply;
        client.Receive(c.bytes.data(), c.bytes.size(), data, reply);
        EXPECT_EQ(Hex(data), Hex(c.data)) << c.what;
    }
    // Every byte value after an IAC, then data: nothing is lost behind them.
    ComPortClient client;
    for (int b = 0; b < 256; ++b) {
        std::string data, reply;
        // Whatever the byte b makes of the bytes after it, the IAC SE that follows must bring the
        // parser back to data so that 'D' comes through.
        const std::string bytes = Bytes({iac, b, b, iac, se, 'D'});
        client.Receive(bytes.data(), bytes.size(), data, reply);
        EXPECT_NE(data.find('D'), std::string::npos) << "after IAC " << b;
    }
}

// --- device names ------------------------------------------------------------------

TEST(NetDeviceName, TheFormsAndWhatIsWrongWithOthers) {
    const struct {
        const char* device;
        const char* why; // nullptr: taken
    } cases[] = {
        {"/dev/ttyUSB0", nullptr},
        {"COM3", nullptr},
        {"socket://127.0.0.1:4001", nullptr},
        {"rfc2217://cab3:4001", nullptr},
        {"rfc2217://cab3.plant-2.example:65535", nullptr},
        {"RFC2217://cab3:1", nullptr},
        {"socket://[::1]:4001", nullptr},
        {"rfc2217://[fe80::1%eth0]:4001", nullptr},
        {"socket://cab3", "no port"},
        {"socket://:4001", "no host"},
        {"socket://cab3:0", "from 1 to 65535"},
        {"socket://cab3:65536", "from 1 to 65535"},
        {"socket://cab3:40x1", "from 1 to 65535"},
        {"socket://cab3:4001/", "from 1 to 65535"},
        {"tcp://cab3:4001", "unknown kind"},
        {"rfc2217://::1:4001", "brackets"},
        {"rfc2217://[::1:4001", "closing bracket"},
        {"rfc2217://[::1]4001", "no port"},
        {"rfc2217://[cab3]:4001", "no IPv6 address"},
        {"socket://cab 3:4001", "no host name"},
    };
    for (const auto& c : cases) {
        // why starts as "unchanged", so an accepted name proves that CheckComDevice set it to
        // empty.
        char why[320] = "unchanged";
        const int result = CheckComDevice(c.device, why, sizeof why);
        if (c.why == nullptr) {
            EXPECT_EQ(result, 0) << c.device << ": " << why;
            EXPECT_STREQ(why, "");
        } else {
            EXPECT_EQ(result, InvalidParameterErr) << c.device;
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.device << ": " << why;
            // rfind at offset 0 checks that the reason starts with the device name.
            EXPECT_EQ(std::string(why).rfind(c.device, 0), 0u) << "names the device: " << why;
        }
    }
    // An 8-byte buffer for a much longer reason: the call must still fail and fill exactly 7
    // characters plus the NUL.
    char small[8];
    EXPECT_EQ(CheckComDevice("tcp://a-rather-long-host-name:1", small, sizeof small),
              InvalidParameterErr);
    EXPECT_EQ(std::string(small).size(), sizeof small - 1) << "the reason is cut to the room";
}

// --- ports on real servers ---------------------------------------------------------

// A 36-byte request as the program writes it.
std::string Request(std::uint16_t order, const mx12sim::Words& words = {}) {
    const mx12sim::FrameBytes f = mx12sim::encodeFrame({order, words});
    // Copies the encoded frame into a std::string so it can be written and compared like the
    // telnet test data.
    return {reinterpret_cast<const char*>(f.data()), f.size()};
}

mx12sim::Words Decode(const std::string& answer) {
    // Only the words of the frame are kept. decodeFrame reads from the start of the string, so
    // answer must hold a whole frame.
    return mx12sim::decodeFrame(reinterpret_cast<const std::uint8_t*>(answer.data())).words;
}

// Port number 1 is the one every test here sets a device on and opens.
constexpr int kPort = 1;

int Open() {
    // With an empty device name, the port opens on the device given by SetComPortDevice. The other
    // arguments are 19200 baud, parity 0, 8 data bits, 1 stop bit and 4096-byte input and output
    // queues.
    return OpenComConfig(kPort, "", 19200, 0, 8, 1, 4096, 4096);
}

// Writes a request and reads `answer` bytes with the port's time-out, with
// no event loop running.
std::string Exchange(const std::string& request, int answer = 36) {
    EXPECT_EQ(ComWrt(kPort, request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    // got is sized to the expected answer before reading. ComRd returns a count or a negative
    // error, and a negative result empties got, so a failure compares as a short answer.
    std::string got(static_cast<std::size_t>(answer), '\0');
    const int n = ComRd(kPort, got.data(), answer);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return got;
}

std::string LossReason() {
    char reason[256] = "";
    // An empty reason means no loss is recorded for the port.
    GetComLossReason(kPort, reason, sizeof reason);
    return reason;
}

// Runs Qt event processing in slices of at most 10 ms until done returns true, or returns false
// once seconds have passed. Receive callbacks need this processing; Exchange does not.
bool ProcessEventsUntil(const std::function<bool()>& done, double seconds) {
    const auto start = Clock::now();
    while (!done()) {
        if (SecondsSince(start) > seconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Where the controller sits: behind the simulator's own device server, or
// behind ser2net on the simulator's pseudo-terminal; raw or RFC 2217.
struct ServerSetup {
    // name becomes the suffix of each instantiated test's name.
    const char* name;
    bool ser2net;
    bool rfc2217;
    // What the port says when a newer client takes the line over.
    const char* kickedText;
};

class NetPort : public ::testing::TestWithParam<ServerSetup> {
  protected:
    // Each test starts with port 1 open on a fresh server, with no ser2net options and a 2-second
    // time-out.
    void SetUp() override { Serve({}); }
    // Closing the port and clearing its device leaves port 1 with no network device for the tests
    // that follow.
    void TearDown() override {
        CloseCom(kPort);
        SetComPortDevice(kPort, nullptr);
    }

    // (Re)starts the server with these ser2net options or simulator
    // settings, and opens port 1 on it.
    void Serve(const std::vector<std::string>& ser2netOptions, bool kickOld = false) {
        // The port is closed and the old servers released before new ones start. pty_ is replaced
        // only in the ser2net branch.
        CloseCom(kPort);
        server_.reset();
        s2n_.reset();
        const ServerSetup& s = GetParam();
        if (s.ser2net) {
            pty_ = std::make_unique<mx12sim::PtySimulator>();
            pty_->setPacing(false);
            s2n_ = std::make_unique<Ser2net>();
            std::string error;
            // ser2net serves the simulator's pseudo-terminal as telnet with RFC 2217 or as plain
            // tcp. A failed ASSERT here returns from Serve only.
            ASSERT_TRUE(s2n_->Start(pty_->devicePath(), s.rfc2217 ? "telnet(rfc2217)" : "tcp",
                                    ser2netOptions, error))
                << error;
            // url_ and port_ are kept so port 1 can be pointed at the server, and so port_ can be
            // reused to restart ser2net or to connect a second client.
            url_ = s2n_->Url();
            port_ = s2n_->Port();
        } else {
            mx12sim::NetSimulator::Options o;
            o.rfc2217 = s.rfc2217;
            o.kickOld = kickOld;
            server_ = std::make_unique<mx12sim::NetSimulator>(o);
            server_->setPacing(false);
            url_ = server_->url();
            port_ = server_->port();
        }
        // Port 1 is pointed at the server's URL before Open, which passes no device name of its
        // own.
        SetComPortDevice(kPort, url_.c_str());
        ASSERT_EQ(Open(), 0) << url_;
        // The 2-second time-out bounds every ComRd in Exchange.
        ASSERT_EQ(SetComTime(kPort, 2.0), 0);
    }

    mx12sim::Simulator& Controller() {
        // Returns the network simulator itself, or the pseudo-terminal simulator behind ser2net.
        // Either one exposes frameLog and ramRecord through Simulator.
        return server_ ? static_cast<mx12sim::Simulator&>(*server_) : *pty_;
    }

    // The server goes away: the simulator's drops the connection, ser2net is
    // killed.
    void ServerGoesAway() {
        // The simulator only drops its client and keeps listening, so the port can reopen on it.
        // Killed ser2net must be started again.
        if (server_) {
            server_->dropClient();
        } else {
            s2n_->Kill();
        }
    }

    std::string url_;
    // The TCP port the server listens on, reused to restart ser2net on the same address and to
    // connect a competing client.
    int port_ = 0;
    std::unique_ptr<mx12sim::PtySimulator> pty_;
    std::unique_ptr<Ser2net> s2n_;
    std::unique_ptr<mx12sim::NetSimulator> server_;
};

TEST_P(NetPort, ExchangesFramesWithoutAnEventLoop) {
    // Each order is sent with words {0, 500}. The answer is checked against the last entry in the
    // controller's frame log, so each exchange must finish before the next request.
    for (std::uint16_t order : {mx12sim::ORD_ECHO, mx12sim::ORD_GETRAM, mx12sim::ORD_LIVE}) {
        const std::string answer = Exchange(Request(order, {0, 500}));
        ASSERT_EQ(answer.size(), 36u) << "order " << order;
        const std::vector<mx12sim::FrameRecord> log = Controller().frameLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().frame.order, order);
        EXPECT_EQ(Hex(answer), Hex(std::string(log.back().answer.begin(), log.back().answer.end())))
            << "the answer arrives exactly as the controller wrote it";
    }
    // A zero queue length shows that no extra bytes reached the input queue.
    EXPECT_EQ(GetInQLen(kPort), 0) << "nothing but the answers came";
}

// Values such as 0xFFFF and 0xFF00 put 0xFF bytes into frames, which RFC 2217
// doubles on the wire both ways.
TEST_P(NetPort, FFBytesSurviveBothWays) {
    const mx12sim::Words record = {0,      0xFFFF, 0xFF00, 0x00FF, 0xFFFF, 0x1234, 0xFFFE, 0xFF,
                                   0xFFFF, 0,      0xFF00, 0,      0,      0xFFFF, 0xFF,   0xFFFF};
    // SETRAM gets no answer, so Exchange only writes and reads zero bytes.
    EXPECT_EQ(Exchange(Request(mx12sim::ORD_SETRAM, record), 0), "");
    // ComWrt can return before the controller has handled the request, so the test waits for the
    // log entry before reading RAM.
    ASSERT_TRUE(WaitUntil([&] { return Controller().frameLog().size() >= 1; }, 2.0));
    // Record 0 equals record only if each 0xFF doubled on the way out was undone exactly once.
    EXPECT_EQ(Controller().ramRecord(0), record) << "the request's 0xFF bytes reached it";
    const std::string answer = Exchange(Request(mx12sim::ORD_GETRAM, {0}));
    ASSERT_EQ(answer.size(), 36u);
    EXPECT_EQ(Decode(answer), record) << "the answer's 0xFF bytes came back single";
    EXPECT_EQ(GetInQLen(kPort), 0);
}

// A request written just before the port closes (a parameter send's last
// frame, which gets no answer) still reaches the controller: a server that
// sees the connection end while it sends on its serial line may drop the rest.
TEST_P(NetPort, TheLastRequestBeforeClosingReachesTheController) {
    // Twenty rounds of write, close and reopen with no read between them. Word 1 carries the round
    // number, so the final RAM shows whether the last request arrived.
    constexpr int kSends = 20;
    for (int i = 1; i <= kSends; ++i) {
        const mx12sim::Words record{0, static_cast<std::uint16_t>(i), 0xFFFF};
        const std::string request = Request(mx12sim::ORD_SETRAM, record);
        ASSERT_EQ(ComWrt(kPort, request.data(), 36), 36);
        // The close comes straight after the write and must not lose the written frame.
        CloseCom(kPort);
        ASSERT_EQ(Open(), 0) << "send " << i;
    }
    EXPECT_TRUE(WaitUntil([&] { return Controller().frameLog().size() >= kSends; }, 3.0))
        << Controller().frameLog().size() << " of " << kSends << " requests arrived";
    // Word 1 of record 0 equals 20 only if the request written just before the last close reached
    // the controller.
    EXPECT_EQ(Controller().ramRecord(0)[1], kSends);
}

TEST_P(NetPort, ReceiveCallbackHearsTheAnswerInEventProcessing) {
    struct Heard {
        int events = 0;
        std::string read;
    } heard;
    // The lambda captures nothing, so its state travels through the void* data argument. Each call
    // ORs in the events and appends whatever ComRd returns, up to 36 bytes.
    const auto callback = [](int port, int events, void* data) {
        auto& h = *static_cast<Heard*>(data);
        h.events |= events;
        std::string buffer(36, '\0');
        const int n = ComRd(port, buffer.data(), 36);
        h.read += buffer.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    // The notify count is 36, one whole frame.
    ASSERT_EQ(InstallComCallback(kPort, LWRS_RECEIVE, 36, 0x55, callback, &heard), 0);
    const std::string request = Request(mx12sim::ORD_LIVE);
    ASSERT_EQ(ComWrt(kPort, request.data(), 36), 36);
    // Nothing calls ComRd outside the callback, so the answer can only arrive through event
    // processing.
    ASSERT_TRUE(ProcessEventsUntil([&] { return heard.read.size() >= 36; }, 2.0));
    EXPECT_EQ(heard.events & LWRS_RECEIVE, LWRS_RECEIVE);
    const mx12sim::FrameRecord last = Controller().frameLog().back();
    EXPECT_EQ(Hex(heard.read), Hex(std::string(last.answer.begin(), last.answer.end())));
}

TEST_P(NetPort, AServerThatGoesAwayFailsEveryCallAndSaysWhy) {
    // A first exchange shows that the connection worked before the server goes away.
    ASSERT_EQ(Exchange(Request(mx12sim::ORD_ECHO)).size(), 36u);
    ServerGoesAway();
    const auto start = Clock::now();
    // The loss has to be noticed without any read or write from the test; it shows as GetInQLen
    // returning UnknownIOErr.
    ASSERT_TRUE(WaitUntil([] { return GetInQLen(kPort) == UnknownIOErr; }, 3.0))
        << "the port fails once the server is gone";
    EXPECT_LT(SecondsSince(start), 3.0);
    char buffer[36];
    EXPECT_EQ(ComRd(kPort, buffer, 36), UnknownIOErr);
    EXPECT_EQ(ComWrt(kPort, buffer, 36), UnknownIOErr);
    // Both a dropped client and a killed ser2net must read as the server closing the connection.
    EXPECT_NE(LossReason().find("the server closed the connection"), std::string::npos)
        << LossReason();
    // Closing a lost port succeeds, and the loss reason stays readable after the close.
    EXPECT_EQ(CloseCom(kPort), 0);
    EXPECT_NE(LossReason(), "") << "the reason outlives the port";
    // The server back on the same address: the port opens again.
    if (s2n_) {
        std::string error;
        ASSERT_TRUE(s2n_->Start(pty_->devicePath(), GetParam().rfc2217 ? "telnet(rfc2217)" : "tcp",
                                {}, error, port_))
            << error;
    }
    // Reopening clears the recorded loss reason.
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(LossReason(), "");
    EXPECT_EQ(Exchange(Request(mx12sim::ORD_ECHO)).size(), 36u);
}

TEST_P(NetPort, ANewerClientTakingTheLineOverIsNamed) {
    // The server is restarted so that it hands the line to a newer client. ser2net is given the
    // kickolduser option and the simulator is given kickOld, each by the branch of Serve that
    // builds it.
    Serve({"kickolduser: true"}, true);
    ASSERT_EQ(Exchange(Request(mx12sim::ORD_ECHO)).size(), 36u);
    // A second TCP client on the same port takes the line, and the first port must notice within 3
    // s.
    const int newer = ConnectTcp(port_);
    ASSERT_GE(newer, 0);
    EXPECT_TRUE(WaitUntil([] { return GetInQLen(kPort) == UnknownIOErr; }, 3.0));
    // The expected text comes from the setup, because the wording differs between the two kinds of
    // server.
    EXPECT_NE(LossReason().find(GetParam().kickedText), std::string::npos) << LossReason();
    close(newer);
}

// Four setups: the simulator and ser2net, each raw and with RFC 2217. The name lambda gives
// readable test names.
INSTANTIATE_TEST_SUITE_P(
    Servers, NetPort,
    ::testing::Values(ServerSetup{"sim_raw", false, false, "gave the line to another client"},
                      ServerSetup{"sim_rfc2217", false, true, "gave the line to another client"},
                      ServerSetup{"ser2net_raw", true, false, "or gave the line to another client"},
                      ServerSetup{"ser2net_rfc2217", true, true,
                                  "or gave the line to another client"}),
    [](const ::testing::TestParamInfo<ServerSetup>& info) { return std::string(info.param.name); });

// --- opening -----------------------------------------------------------------------

TEST(NetOpen, Rfc2217SetsTheLineAndPurgesTheServersBuffers) {
    mx12sim::NetSimulator::Options o;
    o.rfc2217 = true;
    // The simulator records the settings the client asked for. They are checked right after the
    // open, so the open sends them, and one purge, before it returns.
    mx12sim::NetSimulator server(o);
    ASSERT_EQ(OpenComConfig(kPort, server.url().c_str(), 19200, 0, 8, 1, 0, 0), 0);
    const mx12sim::TelnetServer::Settings s = server.lineSettings();
    EXPECT_EQ(s.baud, 19200u);
    EXPECT_EQ(s.dataSize, 8);
    EXPECT_EQ(s.parity, PARITY_NONE);
    EXPECT_EQ(s.stopSize, STOPSIZE_1);
    EXPECT_EQ(s.control, CONTROL_NONE);
    EXPECT_EQ(s.purges, 1);
    // Turning CTS mode on sends a flow-control change that reaches the server later, hence the
    // wait for CONTROL_HARDWARE.
    EXPECT_EQ(SetCTSMode(kPort, 1), 0);
    ASSERT_TRUE(WaitUntil([&] { return server.lineSettings().control == CONTROL_HARDWARE; }, 2.0));
    CloseCom(kPort);
}

// Every way an open can fail ends within 3 s with a code and a reason that
// says what happened, and leaves the port closed.
TEST(NetOpen, FailuresAreNamedWithinThreeSeconds) {
    // A listener whose connections never complete, which gives the "no connection within 2.5 s"
    // case.
    UnansweredPort unanswered;
    mx12sim::NetSimulator::Options refusing;
    refusing.rfc2217 = true;
    refusing.telnet.refuseComPort = true;
    mx12sim::NetSimulator refusingServer(refusing);
    mx12sim::NetSimulator rawServer({});
    // FreeTcpPort gives a port with no listener, so connections to it are refused.
    const std::string closed = "127.0.0.1:" + std::to_string(FreeTcpPort());
    const struct {
        const char* what;
        std::string device;
        int code;
        const char* reason;
    } cases[] = {
        {"refused", "socket://" + closed, CannotOpenPortErr, "refused"},
        {"refused, telnet", "rfc2217://" + closed, CannotOpenPortErr, "refused"},
        {"unknown host", "rfc2217://no-such-host.invalid:4001", NoPortFoundErr, ""},
        {"no answer", "socket://127.0.0.1:" + std::to_string(unanswered.port()), TimeOutErr,
         "no connection within 2.5 s"},
        {"com-port option refused", refusingServer.url(), CannotOpenPortErr,
         "refused the com-port option (RFC 2217)"},
        {"a raw server taken for telnet", "rfc2217://127.0.0.1:" + std::to_string(rawServer.port()),
         TimeOutErr, "a raw TCP port takes socket://"},
        {"no form known", "telnet://127.0.0.1:23", InvalidParameterErr, "unknown kind"},
    };
    for (const auto& c : cases) {
        const auto start = Clock::now();
        // Every failure, including the 2.5 s connect time-out, must return in under 3 s.
        EXPECT_EQ(OpenComConfig(kPort, c.device.c_str(), 19200, 0, 8, 1, 0, 0), c.code) << c.what;
        EXPECT_LT(SecondsSince(start), 3.0) << c.what;
        char reason[256] = "";
        GetComOpenFailure(kPort, reason, sizeof reason);
        EXPECT_NE(reason[0], '\0') << c.what;
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos)
            << c.what << ": " << reason;
        // PortNotOpenErr shows that the failed open left the port closed.
        EXPECT_EQ(GetInQLen(kPort), PortNotOpenErr) << c.what;
    }
}

// Servers that confirm the flow control never, or every setting late, still
// open, without waiting for what does not come; late answers never show up
// as data.
TEST(NetOpen, ConfirmationsThatNeverOrLateComeAreNotWaitedFor) {
    const struct {
        const char* what;
        bool answerControl;
        double delay;
        // In the late case, a limit of 1.4 s for confirmations sent 1.5 s late proves that the
        // open returned without waiting for them.
        double longest; // seconds the open may take
    } cases[] = {
        {"flow control never confirmed", false, 0.0, 0.5},
        {"every setting confirmed 1.5 s late", true, 1.5, 1.4},
    };
    for (const auto& c : cases) {
        mx12sim::NetSimulator::Options o;
        o.rfc2217 = true;
        o.telnet.answerControl = c.answerControl;
        o.answerDelay = c.delay;
        mx12sim::NetSimulator server(o);
        server.setPacing(false);
        const auto start = Clock::now();
        ASSERT_EQ(OpenComConfig(kPort, server.url().c_str(), 19200, 0, 8, 1, 0, 0), 0) << c.what;
        EXPECT_LT(SecondsSince(start), c.longest) << c.what;
        ASSERT_EQ(SetComTime(kPort, 2.0), 0);
        // The late confirmations arrive while these requests are answered.
        for (int i = 0; i < 3; ++i) {
            // Each answer must still match the controller's bytes exactly, so no late confirmation
            // is read as data. The 300 ms pauses give the confirmations time to arrive.
            const std::string answer = Exchange(Request(mx12sim::ORD_LIVE));
            ASSERT_EQ(answer.size(), 36u) << c.what;
            const mx12sim::FrameRecord last = server.frameLog().back();
            EXPECT_EQ(Hex(answer), Hex(std::string(last.answer.begin(), last.answer.end())))
                << c.what;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        // Nothing beyond the answers is left in the queue.
        EXPECT_EQ(GetInQLen(kPort), 0) << c.what;
        CloseCom(kPort);
    }
}

// A host name (which may stand for an IPv6 and an IPv4 address, tried in
// turn) and an IPv6 address in brackets reach the server as an IPv4
// address does.
TEST(NetOpen, HostNamesAndBracketedIpv6AddressesConnect) {
    struct Case {
        const char* listen;
        const char* host;
    };
    // localhost must reach an IPv4-only listener, and [::1] an IPv6 one. On a machine without that
    // address the constructor throws, and GTEST_SKIP then ends the whole test, including any case
    // still to come.
    for (const Case& c : {Case{"127.0.0.1", "localhost"}, Case{"::1", "[::1]"}}) {
        mx12sim::NetSimulator::Options o;
        o.rfc2217 = true;
        o.host = c.listen;
        std::unique_ptr<mx12sim::NetSimulator> server;
        try {
            server = std::make_unique<mx12sim::NetSimulator>(o);
        } catch (const std::runtime_error& e) {
            GTEST_SKIP() << "no " << c.listen << " on this machine: " << e.what();
        }
        server->setPacing(false);
        // The host goes into the URL as written, brackets included.
        const std::string url =
            std::string("rfc2217://") + c.host + ":" + std::to_string(server->port());
        ASSERT_EQ(OpenComConfig(kPort, url.c_str(), 19200, 0, 8, 1, 0, 0), 0) << url;
        ASSERT_EQ(SetComTime(kPort, 2.0), 0);
        EXPECT_EQ(Exchange(Request(mx12sim::ORD_ECHO)).size(), 36u) << url;
        CloseCom(kPort);
    }
}

TEST(NetOpen, ARawDeviceHasNoHandshakeToTurnOn) {
    mx12sim::NetSimulator server({});
    ASSERT_EQ(OpenComConfig(kPort, server.url().c_str(), 19200, 0, 8, 1, 0, 0), 0);
    // Turning CTS mode off succeeds on a raw socket, but turning it on returns
    // InvalidParameterErr.
    EXPECT_EQ(SetCTSMode(kPort, 0), 0);
    EXPECT_EQ(SetCTSMode(kPort, 1), InvalidParameterErr);
    CloseCom(kPort);
}

} // namespace
