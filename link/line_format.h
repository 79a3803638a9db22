// What went over the serial line, one entry at a time, and the text form of an
// entry: the line log that the line monitor saves, `--trace` writes and the
// simulator's `--log` writes too, so both ends of one line read alike.
//
// One entry per line:
//   <seconds, six decimals> TX|RX|DROP <bytes, two hex digits each, single blanks> # <decoding>
//   <seconds, six decimals> NOTE <what happened>
// TX is what the PC wrote to the controller, RX what it read from it, DROP
// what it read and threw away (the decoding says why). The time is the
// system's monotonic clock, the same on both ends of a line on one machine.
//
// Plain C++ without the toolkit: the simulator builds this file too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mx12 {

enum class LineDir : std::uint8_t { Tx, Rx, Drop, Note };

// How the link took the bytes (RX), why it threw them away (DROP), or what a
// NOTE reports.
enum class LineWhat : std::uint8_t {
    Frame,       // a 36-byte frame (TX, RX)
    Text,        // the firmware text (RX)
    Block,       // a raw 64-word block (RX)
    Short,       // fewer bytes than the answer needs came (RX)
    EarlyInput,  // came before the request could have been answered (DROP)
    LeftOver,    // waiting when the queues were emptied (DROP)
    OutOfStep,   // the rest of a frame out of step (DROP); an answer out of step (NOTE)
    LateAnswer,  // the answer to an earlier request, come late (DROP)
    ExtraBytes,  // more than one answer's bytes (DROP)
    Timeout,     // no (whole) answer in time (NOTE)
    PortOpened,  // the port was opened; value is its number, the bytes its name
                 // as the port selector shows it (NOTE)
    WriteFailed, // a write put fewer bytes on the line than asked (NOTE)
    // A listener stopped taking entries (value 0: paused, 1: closed), and took
    // them again (NOTE): what went over the line in between is not there.
    ListenerStopped,
    ListenerStarted,
};

// Longest run of bytes one entry holds: a raw block fits. A longer read is
// handed on as several entries.
inline constexpr int LINE_MAX_BYTES = 128;

struct LineEntry {
    std::int64_t us = 0; // monotonic microseconds (steady clock since its epoch)
    LineDir dir = LineDir::Note;
    LineWhat what = LineWhat::Frame;
    std::uint16_t count = 0; // bytes held
    // The last request written before this entry: its order code and payload
    // words 0 and 1 (what an answer is decoded against). Order 0: none yet.
    std::uint16_t reqOrder = 0, reqWord0 = 0, reqWord1 = 0;
    std::int32_t value = 0; // NOTE: a number that goes with it (port, bytes)
    std::uint8_t bytes[LINE_MAX_BYTES] = {};
};

// A byte of text from the line as it may be shown on a screen, a terminal or
// in a log: printable ASCII as it is, anything else (control bytes, the
// start of an escape sequence) as '.'.
inline char PrintableLineChar(unsigned char c) {
    return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
}

// Name of an order code ("ORD_LIVE"), or nullptr for a code the program does
// not send.
const char* LineOrderName(int code);

// Name of word i (0 to 15) of a live answer ("valNORMA" ... "reference");
// "" for any other i.
const char* LiveWordName(int i);
// Name of word i (0 to 15) of a parameter record: the variable it comes
// from, without its channel letter ("channel", "power", ... "scantime"); ""
// for any other i.
const char* RecordWordName(int i);

// The decoding of an entry (what follows '#' in the log, or the text of a
// NOTE), at most size - 1 characters, always terminated. Returns its length.
// The order code orderShown (shown beside it, as the line monitor does) is
// left out of it; 0 leaves nothing out.
int DescribeLineEntry(const LineEntry& e, char* out, std::size_t size, int orderShown = 0);

// One whole log line for an entry, without a line end, cut to size - 1
// characters (LINE_TEXT_LEN always holds it). Returns its length.
inline constexpr std::size_t LINE_TEXT_LEN = 1024;
int FormatLineEntry(const LineEntry& e, char* out, std::size_t size);

// Seconds of an entry's time stamp as the log writes them.
inline double LineSeconds(std::int64_t us) {
    return static_cast<double>(us) / 1e6;
}

} // namespace mx12
