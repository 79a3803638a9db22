// The receive path on arbitrary answer bytes. The input is a list of pieces,
// each a length byte and that many bytes; every piece is written to the
// controller's end of a pseudo-terminal whose other end is the program's
// port 1, and events are processed after it, so the real serial layer hands
// the bytes to the program's receive callback as it would hand a
// controller's answers.
//
// Every call of the callback is checked. The 36 bytes it took are bytes of
// the line, taken in order: none taken twice, none made up. When it set
// rx_flag they begin with the sync word 0x00 0x55, `order` is their order
// word and pp their 16 payload words, high byte first. When it found them
// out of step it set rx_fault, not rx_flag, and changed neither pp nor
// `order`. And a piece that begins with an answer in step while no other
// byte waits is decoded: an answer is never lost.
#include "fuzz/support.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/rs232.h"
#include "platform/toolkit.h"
#include "platform/utility.h"
#include "state/globals.h"
#include "state/para_record.h"
#include "platform/utility_testing.h"

#include <algorithm>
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

// More pieces only make an input slower, not more telling.
constexpr int kMaxPieces = 32;

fuzz::PtyLine* g_line = nullptr;

// Each look at the clock moves it on by a second, so the callback's bounded
// wait for the rest of a frame out of step ends at its first look instead of
// after real milliseconds.
double g_now = 0.0;
double FastClock() {
    return g_now += 1.0;
}

std::string g_stream;         // every byte written to the line for this input
std::size_t g_taken = 0;      // the callback cannot take bytes before this one
std::size_t g_expectedAnswer; // where an answer in step must be decoded, or npos
bool g_expectedAnswerSeen;

// The program's receive callback, checked around every call.
void CheckedReceive(int port, int events, void* callbackData) {
    std::uint16_t ppBefore[PNUM];
    std::memcpy(ppBefore, pp, sizeof pp);
    const int orderBefore = order;
    rx_flag = 0;
    rx_fault = 0;
    graphrefresh = 0;

    RX_Receive_Function(port, events, callbackData);

    const bool untouched = std::memcmp(ppBefore, pp, sizeof pp) == 0 && order == orderBefore;
    Require(rx_flag == 0 || rx_fault == 0);
    if (rx_flag == 0 && rx_fault == 0) {
        Require(untouched && graphrefresh == 0);
        return;
    }
    const std::string_view frame(szReadBuf, FRAME_LEN);
    const std::size_t at = g_stream.find(frame, g_taken);
    Require(at != std::string::npos);
    g_taken = at + FRAME_LEN;
    if (rx_fault != 0) {
        Require(!InStep(frame) && untouched && graphrefresh == 0);
        return;
    }
    Require(InStep(frame) && graphrefresh == 1);
    Require(order == Word(frame, 2));
    for (int i = 0; i < PNUM; ++i) {
        Require(pp[i] == Word(frame, 4 + 2 * static_cast<std::size_t>(i)));
    }
    g_expectedAnswerSeen = g_expectedAnswerSeen || at == g_expectedAnswer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::StartToolkit(argc, argv);
    g_line = new fuzz::PtyLine(1);
    com = 1;
    Require(OpenPort(com) == 0);
    // The program's own callback, with the arguments the program installs
    // it with, wrapped in the checks.
    Require(InstallComCallback(com, eventMask, FRAME_LEN, mx12::sync, CheckedReceive, nullptr) ==
            0);
    SetTimerSource(FastClock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Nothing of the last input is left on the line or in the port.
    fuzz::Settle(*g_line);
    Require(FlushInQ(com) == 0);
    g_stream.clear();
    g_taken = 0;
    std::memset(pp, 0, sizeof pp);
    order = 0;

    std::size_t i = 0;
    for (int piece = 0; piece < kMaxPieces && i < size; ++piece) {
        const std::size_t wanted = data[i++];
        const std::size_t length = std::min(wanted, size - i);
        const std::string_view bytes(reinterpret_cast<const char*>(data + i), length);
        i += length;

        const int waiting = GetInQLen(com);
        Require(waiting >= 0);
        if (waiting == 0) {
            g_taken = g_stream.size(); // what came before is gone
        }
        const bool answerDue = waiting == 0 && length >= FRAME_LEN && InStep(bytes);
        g_expectedAnswer = answerDue ? g_stream.size() : std::string::npos;
        g_expectedAnswerSeen = false;
        g_stream.append(bytes);

        g_line->Send(bytes.data(), bytes.size());
        fuzz::Settle(*g_line);
        Require(!answerDue || g_expectedAnswerSeen);
    }
    return 0;
}
