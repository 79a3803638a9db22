// The block reads (ReadData256, ReadData64) on arbitrary answers. The input
// is a list of reads, each giving the read, its arguments and the answer;
// the target plays the controller on a pseudo-terminal whose other end is
// the program's port 1: it reads the request from the line and only then
// writes the answer. The receive callback is paused around the reads, as the
// data-package view pauses it.
//
// Checked for every read: the request on the line is the one asked for; a
// block number outside 1 to MAXBLOCK sends and stores nothing; a good answer
// stores exactly its words at the block's place; an answer out of step, of
// the wrong size or too late stores nothing, clears words 0 to 127 of both
// arrays (a too-long raw block clears nothing) and gives -1 (0 for
// ReadData64); no other word of the arrays or of xArray changes; and the
// reads leave what the receive callback keeps (pp, order, the flags) alone,
// and the callback paused. While the request before got no answer, a frame
// in front of a whole answer is that late answer and is dropped.
#include "fuzz/support.h"
#include "link/blocks.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/rs232.h"
#include "platform/toolkit.h"
#include "platform/utility.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/para_record.h"
#include "platform/utility_testing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using fuzz::InStep;
using fuzz::Require;
using fuzz::Word;
using namespace mx12;

namespace {

// More reads only make an input slower, not more telling.
constexpr int kMaxReads = 16;

fuzz::PtyLine* g_line = nullptr;

// The controller's side of the read in progress.
struct Exchange {
    bool awaitingRequest = false;
    char request[FRAME_LEN] = {}; // the request the read must send
    std::string answer;
    // After the answer, each look at the clock passes the read's time-out:
    // for an answer too short (the rest never comes) or meant to come late.
    bool timeRunsOut = false;
    bool answered = false;
};
Exchange g_exchange;
double g_now = 0.0;

// Whether the last request written had no byte of its answer read: a late
// answer is then owed, and a read that finds a whole frame more behind the
// first one takes that first frame for the late answer and drops it.
bool g_lateOwed = false;

// The answer as the read takes it: without a late answer in front.
std::string_view AsTaken(std::string_view answer, bool late, std::size_t awaited) {
    return g_lateOwed && !late && answer.size() >= awaited + FRAME_LEN ? answer.substr(FRAME_LEN)
                                                                       : answer;
}

// Notes, after a read, whether an answer is still owed: its request got
// none, and it or one unanswered before it asked for one (the parameter
// sends' order codes ask for none).
void NoteAnswered(int orderCode) {
    if (nBytesW == FRAME_LEN) {
        const bool asks = orderCode != ORD_SETRAM && orderCode != ORD_SETEEPROM;
        g_lateOwed = nBytesR <= 0 && (g_lateOwed || asks);
    }
}

// The program's clock, and the controller's turn. A read looks at the clock
// just after writing its request (nBytesW then holds the count written):
// the controller takes the request from the line then and answers it, so the
// answer is waiting before the read starts to wait. Time passes by a
// microsecond per look, so a complete answer is always in time; once an
// answer that will not do is out, by ten seconds per look, so the read's
// time-out falls due at its first look instead of after real seconds.
double ControllerClock() {
    if (g_exchange.awaitingRequest && nBytesW == FRAME_LEN) {
        g_exchange.awaitingRequest = false;
        char request[FRAME_LEN];
        Require(g_line->Receive(request, FRAME_LEN) == FRAME_LEN);
        Require(std::memcmp(request, g_exchange.request, FRAME_LEN) == 0);
        g_line->Send(g_exchange.answer);
        g_exchange.answered = true;
    }
    g_now += g_exchange.answered && g_exchange.timeRunsOut ? 10.0 : 1e-6;
    return g_now;
}

void PutWord(char* at, unsigned value) {
    at[0] = static_cast<char>((value >> 8) & 0xFF);
    at[1] = static_cast<char>(value & 0xFF);
}

// Prepares the controller for one read: the request it must receive (order
// code, payload words 0 and 1, zeros), the answer it gives, and whether the
// answer comes late. An answer shorter than the `awaited` bytes the read
// waits for is never completed.
void Expect(int orderCode, int word0, int word1, std::string_view answer, bool late,
            std::size_t awaited) {
    std::memset(g_exchange.request, 0, sizeof g_exchange.request);
    PutWord(g_exchange.request, 0x0055);
    PutWord(g_exchange.request + 2, static_cast<unsigned>(orderCode));
    PutWord(g_exchange.request + 4, static_cast<unsigned>(word0));
    PutWord(g_exchange.request + 6, static_cast<unsigned>(word1));
    g_exchange.answer.assign(answer);
    g_exchange.awaitingRequest = true;
    g_exchange.answered = false;
    g_exchange.timeRunsOut = late || answer.size() < awaited;
}

// Reads the input as it is consumed; past its end every byte is zero.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    int Byte() { return at < size ? data[at++] : 0; }
    int Signed8() { return static_cast<std::int8_t>(Byte()); }
    int Signed16() {
        const int high = Byte();
        return static_cast<std::int16_t>(high << 8 | Byte());
    }
    std::string_view Bytes(std::size_t wanted) {
        const std::size_t count = std::min(wanted, size - std::min(at, size));
        const std::string_view bytes(reinterpret_cast<const char*>(data + at), count);
        at += count;
        return bytes;
    }
};

using Samples = std::array<std::uint16_t, GRAPH_ARRAY_LEN>;

struct Arrays {
    Samples a, b, x;
    static Arrays Now() {
        Arrays now;
        std::copy(yArrayA, yArrayA + GRAPH_ARRAY_LEN, now.a.begin());
        std::copy(yArrayB, yArrayB + GRAPH_ARRAY_LEN, now.b.begin());
        std::copy(xArray, xArray + GRAPH_ARRAY_LEN, now.x.begin());
        return now;
    }
    bool operator==(const Arrays&) const = default;
    void ClearPackages() {
        std::fill_n(a.begin(), PACKAGE_SAMPLES, 0);
        std::fill_n(b.begin(), PACKAGE_SAMPLES, 0);
    }
};

// Where a data-package block lands, by source: channel A's sources 0, 2, 3,
// 4, 6, channel B's 1, 5, 7; nullptr for any other source.
Samples* PackageDestination(Arrays& arrays, int source) {
    switch (source) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 6:
        return &arrays.a;
    case 1:
    case 5:
    case 7:
        return &arrays.b;
    default:
        return nullptr;
    }
}

// ReadData256 with the arguments and answer from the input; what it must
// leave in the arrays goes into `expected`.
void CheckReadData256(Reader& in, Arrays& expected) {
    const int block = in.Signed8();
    const int source = in.Signed8();
    const int orderCode = in.Byte();
    const bool late = (in.Byte() & 1) != 0;
    const std::string_view sent = in.Bytes(static_cast<std::size_t>(in.Byte()));
    Expect(orderCode, (block - 1) * BLOCK_SAMPLES, source, sent, late, FRAME_LEN);
    const std::string_view answer = AsTaken(sent, late, FRAME_LEN);

    const int result = ReadData256(block, source, orderCode);
    NoteAnswered(orderCode);
    if (block < 1 || block > MAXBLOCK) {
        Require(result == BLOCK_REFUSED && nBytesW == 0);
        return;
    }
    Require(!g_exchange.awaitingRequest);
    const bool good = !late && answer.size() == FRAME_LEN && InStep(answer);
    if (!good) {
        Require(result == -1);
        expected.ClearPackages();
        return;
    }
    Require(result == 0);
    if (Samples* samples = PackageDestination(expected, source)) {
        for (int i = 0; i < BLOCK_SAMPLES; ++i) {
            (*samples)[static_cast<std::size_t>((block - 1) * BLOCK_SAMPLES + i)] =
                Word(answer, 4 + 2 * static_cast<std::size_t>(i));
        }
    }
}

// ReadData64 likewise.
void CheckReadData64(Reader& in, Arrays& expected) {
    const int offset = in.Signed16();
    const int second = in.Signed16();
    const int orderCode = in.Byte();
    const bool late = (in.Byte() & 1) != 0;
    const std::string_view sent = in.Bytes(static_cast<std::size_t>(in.Byte()));
    Expect(orderCode, offset, second, sent, late, DATA64_BYTES);
    const std::string_view answer = AsTaken(sent, late, DATA64_BYTES);

    const int result = ReadData64(offset, second, orderCode);
    NoteAnswered(orderCode);
    Require(!g_exchange.awaitingRequest);
    if (late || answer.size() < DATA64_BYTES) {
        Require(result == 0);
        expected.ClearPackages();
        return;
    }
    if (answer.size() > DATA64_BYTES) {
        Require(result == 0);
        return;
    }
    Require(result == DATA64_BYTES / 2);
    if (offset % 64 != 0 || offset < 0 || offset > 192) {
        return;
    }
    Samples& words = offset < 128 ? expected.a : expected.b;
    for (int i = 0; i < DATA64_BYTES / 2; ++i) {
        words[static_cast<std::size_t>(offset % 128 + i)] =
            Word(answer, 2 * static_cast<std::size_t>(i));
    }
}

// A frame in step: what the receive callback would decode if it ran.
std::string AnswerInStep() {
    std::string frame(FRAME_LEN, '\x11');
    frame[0] = '\x00';
    frame[1] = '\x55';
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::StartToolkit(argc, argv);
    g_line = new fuzz::PtyLine(1);
    com = 1;
    Require(OpenPort(com) == 0);
    SetTimerSource(ControllerClock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Nothing of the last input is left on the line or in the port.
    fuzz::Settle(*g_line);
    g_line->DropWritten();
    Require(FlushInQ(com) == 0);
    g_exchange = Exchange{};

    const ReceiveCallbackPause paused;
    // What the receive callback keeps, in values no answer here decodes to.
    std::fill_n(pp, PNUM, 0xBEEF);
    order = 0x4242;
    graphrefresh = 0;
    rx_flag = 0;
    rx_fault = 0;
    Reader in{data, size};
    for (int read = 0; read < kMaxReads && in.More(); ++read) {
        for (int i = 0; i < GRAPH_ARRAY_LEN; ++i) {
            yArrayA[i] = static_cast<std::uint16_t>(0xA000 + i);
            yArrayB[i] = static_cast<std::uint16_t>(0xB000 + i);
            xArray[i] = static_cast<std::uint16_t>(i);
        }
        Arrays expected = Arrays::Now();
        nBytesW = 0;
        // Time passes between reads: no frame of the last one is still
        // leaving.
        g_now += 1.0;

        if ((in.Byte() & 1) == 0) {
            CheckReadData256(in, expected);
        } else {
            CheckReadData64(in, expected);
        }
        g_exchange = Exchange{};
        Require(Arrays::Now() == expected);
        Require(std::all_of(pp, pp + PNUM, [](std::uint16_t w) { return w == 0xBEEF; }));
        Require(order == 0x4242 && graphrefresh == 0 && rx_flag == 0 && rx_fault == 0);
        Require(std::memchr(szStatus, '\0', sizeof szStatus) != nullptr);
    }

    // The reads left the callback paused: an answer now stays undecoded.
    g_line->Send(AnswerInStep());
    fuzz::Settle(*g_line);
    Require(rx_flag == 0 && order == 0x4242);
    Require(FlushInQ(com) == 0);
    return 0;
}
