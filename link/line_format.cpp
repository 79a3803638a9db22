/*
 * Turns one LineEntry into text. DescribeLineEntry picks a decoding by direction and kind, and
 * FormatLineEntry puts the time, the direction and the hex bytes in front of that decoding. All
 * output goes through Text, which cuts at the end of the caller's buffer. When the caller shows an
 * order code beside the text, Text leaves that code out and then trims the blanks it leaves at the
 * front. An answer frame is decoded against the last request written, which the entry carries in
 * reqOrder, reqWord0 and reqWord1.
 */
#include "link/line_format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace mx12 {

namespace {

// The order codes the program sends (kept here rather than taken from the
// codec: the simulator builds this file without the program's link).
struct OrderEntry {
    int code;
    const char* name;
};
constexpr OrderEntry kOrders[] = {
    {1, "ORD_SETRAM"},    {2, "ORD_GETRAM"}, {3, "ORD_SETEEPROM"}, {4, "ORD_GETEEPROM"},
    {5, "ORD_ECHO"},      {6, "ORD_TEACH"},  {7, "ORD_VERSION"},   {8, "ORD_LIVE"},
    {9, "ORD_DATABLOCK"}, {10, "ORD_RESET"}, {11, "ORD_REFRESH"},  {20, "ORD_FLASHINFO"},
};
enum : int {
    kSetRam = 1,
    kGetRam = 2,
    kSetEeprom = 3,
    kGetEeprom = 4,
    kEcho = 5,
    kTeach = 6,
    kVersion = 7,
    kLive = 8,
    kDataBlock = 9,
    kReset = 10,
    kRefresh = 11,
    kFlashInfo = 20,
};
// Only entries holding exactly this many bytes (16 words times 2 plus 4) are decoded as frames;
// any other count is shown as a byte count.
constexpr int kFrameBytes = 36;
constexpr int kWords = 16;
constexpr int kAckWord = 0x00AA;

// The sixteen words of a live answer and of a parameter record, by name.
constexpr const char* kLiveNames[kWords] = {
    "valNORMA", "valNORMB", "adcCHA", "adcCHB", "Amax",   "Bmax",  "MAXvalA",   "MAXvalB",
    "MINvalA",  "MINvalB",  "tolval", "btnval", "inputs", "tempC", "tolerance", "reference",
};
constexpr const char* kRecordNames[kWords] = {
    "channel", "power",  "ref",      "tol",      "triglvl", "hysteresis", "polarity",   "hold",
    "average", "hwmode", "evalmode", "trigmode", "outmode", "anamode",    "pretrigger", "scantime",
};

// Why bytes were thrown away, and what a note says, by LineWhat.
const char* DropReason(LineWhat what) {
    // Kinds that are not drop reasons fall to the default and read "discarded".
    switch (what) {
    case LineWhat::EarlyInput:
        return "early input";
    case LineWhat::LeftOver:
        return "left-over bytes";
    case LineWhat::OutOfStep:
        return "rest of a frame out of step";
    case LineWhat::LateAnswer:
        return "late answer";
    case LineWhat::ExtraBytes:
        return "extra bytes";
    default:
        return "discarded";
    }
}

// Appends printf-style text to a bounded buffer; the text is cut at its end.
class Text {
  public:
    // The buffer starts out empty, so an entry that adds no text still yields a terminated empty
    // string; a zero size writes nothing at all.
    Text(char* out, std::size_t size, int orderShown = 0)
        : orderShown(orderShown), out_(out), size_(size) {
        if (size_ > 0) {
            out_[0] = '\0';
        }
    }
    // An order code shown beside the text, so left out of it.
    const int orderShown;
    void Add(const char* format, ...) {
        // Only the terminator's room is left, or the size is zero, so nothing more can be written.
        if (len_ + 1 >= size_) {
            return;
        }
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(out_ + len_, size_ - len_, format, args);
        va_end(args);
        if (n > 0) {
            // vsnprintf returns the length it would have written, so len_ is held at size_ - 1.
            // With size 10, len_ 6 and 8 characters asked for, 3 are written and len_ becomes 9.
            len_ = std::min(len_ + static_cast<std::size_t>(n), size_ - 1);
        }
    }
    int Length() const { return static_cast<int>(len_); }
    // Takes out the blanks in front (left by an order code left out).
    void TrimFront() {
        if (size_ == 0) {
            return;
        }
        std::size_t blanks = 0;
        while (blanks < len_ && out_[blanks] == ' ') {
            ++blanks;
        }
        // The + 1 moves the terminator too. With the order left out, " channel A" becomes "channel
        // A".
        std::memmove(out_, out_ + blanks, len_ - blanks + 1);
        len_ -= blanks;
    }

  private:
    char* out_;
    std::size_t size_;
    std::size_t len_ = 0;
};

unsigned Word(const LineEntry& e, int at) {
    // The bytes are taken high byte first, and the payload runs from byte 4. Word 15 sits in bytes
    // 34 and 35, the end of a 36-byte frame.
    return static_cast<unsigned>(e.bytes[at] << 8 | e.bytes[at + 1]);
}
unsigned Payload(const LineEntry& e, int i) {
    return Word(e, 4 + 2 * i);
}

void AddOrder(Text& t, int code) {
    const char* name = LineOrderName(code);
    // A code with no name uses "%d" alone, and the null name passed after it is ignored. Code 9
    // gives "9 ORD_DATABLOCK".
    t.Add(name ? "%d %s" : "%d", code, name);
}

// " to <order>" after a note, unless the order is shown beside it.
void AddOrderTo(Text& t, int code) {
    if (code != t.orderShown) {
        t.Add(" to ");
        AddOrder(t, code);
    }
}

void AddChannel(Text& t, unsigned word0) {
    // A word 0 of zero is channel A; any other value is B.
    t.Add(" channel %c", word0 == 0 ? 'A' : 'B');
}

// " name=value" for the payload words from `first` on.
void AddWords(Text& t, const LineEntry& e, const char* const (&names)[kWords], int first) {
    for (int i = first; i < kWords; ++i) {
        t.Add(" %s=%u", names[i], Payload(e, i));
    }
}

void AddSamples(Text& t, const LineEntry& e) {
    t.Add(":");
    for (int i = 0; i < kWords; ++i) {
        t.Add(" %u", Payload(e, i));
    }
}

void AddBlock(Text& t, unsigned firstSample, unsigned source) {
    // Each block holds kWords samples and is numbered from 1, so first sample 32 gives block 3.
    t.Add(" block %u of source %u", firstSample / kWords + 1, source);
}

// The order code an entry begins with, unless it is shown beside it.
void AddLeadingOrder(Text& t, int code) {
    if (code != t.orderShown) {
        AddOrder(t, code);
    }
}

void DescribeRequest(Text& t, const LineEntry& e) {
    const int code = static_cast<int>(Word(e, 2));
    AddLeadingOrder(t, code);
    switch (code) {
    case kSetRam:
    case kSetEeprom:
        AddChannel(t, Payload(e, 0));
        AddWords(t, e, kRecordNames, 1);
        break;
    case kGetRam:
    case kGetEeprom:
        AddChannel(t, Payload(e, 0));
        break;
    case kDataBlock:
        AddBlock(t, Payload(e, 0), Payload(e, 1));
        break;
    case kFlashInfo:
        t.Add(" info words %u %u", Payload(e, 0), Payload(e, 1));
        break;
    default:
        // Named orders with no payload to show (echo, live, reset and the like) end at their name,
        // while an unknown code shows its first two words.
        if (LineOrderName(code) == nullptr) {
            t.Add(" word0=%u word1=%u", Payload(e, 0), Payload(e, 1));
        }
        break;
    }
}

void DescribeAnswerFrame(Text& t, const LineEntry& e) {
    // Bytes 0 and 1 must be 0x00 and 0x55; anything else is reported and not decoded further.
    if (e.bytes[0] != 0x00 || e.bytes[1] != 0x55) {
        t.Add("out of step: no sync word");
        return;
    }
    AddLeadingOrder(t, static_cast<int>(Word(e, 2)));
    // The answer's layout is chosen by the request it answers, not by its own order word, which is
    // only printed.
    switch (e.reqOrder) {
    case kLive:
        AddWords(t, e, kLiveNames, 0);
        break;
    case kGetRam:
    case kGetEeprom:
        AddChannel(t, e.reqWord0);
        AddWords(t, e, kRecordNames, 1);
        break;
    case kDataBlock:
        AddBlock(t, e.reqWord0, e.reqWord1);
        AddSamples(t, e);
        break;
    case kEcho:
    case kTeach:
    case kReset:
    case kRefresh:
    case kFlashInfo:
        // An acknowledgement is right only when payload word 0 is kAckWord; any other value is
        // shown in hex.
        if (Payload(e, 0) == kAckWord) {
            t.Add(" acknowledged");
        } else {
            t.Add(" wrong acknowledgement 0x%04X", Payload(e, 0));
        }
        break;
    default:
        // An answer to an unknown or unnamed request shows its sixteen words raw.
        AddSamples(t, e);
        break;
    }
}

void DescribeNote(Text& t, const LineEntry& e) {
    switch (e.what) {
    case LineWhat::Timeout:
        // Bytes that came short of an answer are the entry before or after.
        t.Add(e.value > 0 ? "time-out: short answer" : "time-out: no answer");
        AddOrderTo(t, e.reqOrder);
        if (e.value > 0) {
            t.Add(" (%d bytes came)", e.value);
        }
        break;
    case LineWhat::OutOfStep:
        t.Add("answer out of step");
        AddOrderTo(t, e.reqOrder);
        t.Add(" - discarded");
        break;
    case LineWhat::PortOpened:
        if (e.count > 0) {
            // The port name is held in bytes without a terminator, so its length is given by
            // count.
            t.Add("port %.*s opened", static_cast<int>(e.count),
                  reinterpret_cast<const char*>(e.bytes));
        } else {
            t.Add("port %d opened", e.value);
        }
        break;
    case LineWhat::WriteFailed:
        t.Add("write failed: %d of 36 bytes written", e.value);
        break;
    case LineWhat::ListenerStopped:
        t.Add(e.value == 0 ? "line monitor paused: nothing is taken until Continue"
                           : "line monitor closed: nothing is taken until it opens again");
        break;
    case LineWhat::ListenerStarted:
        t.Add(e.value == 0 ? "line monitor continued: what went over the line while it was "
                             "paused is not here"
                           : "line monitor opened");
        break;
    default:
        t.Add("line fault");
        break;
    }
}

} // namespace

const char* LiveWordName(int i) {
    // Any index outside 0 to 15 gets "" rather than nullptr.
    return i >= 0 && i < kWords ? kLiveNames[i] : "";
}

const char* RecordWordName(int i) {
    return i >= 0 && i < kWords ? kRecordNames[i] : "";
}

const char* LineOrderName(int code) {
    for (const OrderEntry& o : kOrders) {
        if (o.code == code) {
            return o.name;
        }
    }
    // Callers test for nullptr to tell codes the program does not send.
    return nullptr;
}

int DescribeLineEntry(const LineEntry& e, char* out, std::size_t size, int orderShown) {
    Text t(out, size, orderShown);
    if (e.dir == LineDir::Note) {
        DescribeNote(t, e);
    } else if (e.dir == LineDir::Drop) {
        t.Add("%s", DropReason(e.what));
    } else if (e.dir == LineDir::Tx) {
        if (e.count == kFrameBytes) {
            DescribeRequest(t, e);
        } else {
            // A TX entry of any other length, such as part of a longer write, is not decoded.
            t.Add("%d bytes", e.count);
        }
    } else if (e.what == LineWhat::Text) {
        t.Add("firmware text \"");
        // The text ends at the first zero byte, and a quote inside it shows as '.' so that the
        // closing quote stays unambiguous.
        for (int i = 0; i < e.count && e.bytes[i] != 0; ++i) {
            const unsigned char c = e.bytes[i];
            t.Add("%c", c != '"' ? PrintableLineChar(c) : '.');
        }
        t.Add("\"");
    } else if (e.what == LineWhat::Block) {
        t.Add("64-word block, offset %u, word1 %u", e.reqWord0, e.reqWord1);
    } else if (e.what == LineWhat::Frame && e.count == kFrameBytes) {
        DescribeAnswerFrame(t, e);
    } else if (e.what == LineWhat::Short) {
        t.Add("short answer: %d bytes", e.count);
    } else {
        t.Add("%d bytes", e.count);
    }
    // The trim runs on every kind, so blanks left by an omitted order code never lead the text.
    t.TrimFront();
    return t.Length();
}

int FormatLineEntry(const LineEntry& e, char* out, std::size_t size) {
    static constexpr const char* kDirs[] = {"TX", "RX", "DROP", "NOTE"};
    Text t(out, size);
    // kDirs follows the order of LineDir (Tx, Rx, Drop, Note), which is what the cast indexes.
    t.Add("%.6f %s", LineSeconds(e.us), kDirs[static_cast<int>(e.dir)]);
    if (e.dir != LineDir::Note) {
        // No more than LINE_MAX_BYTES are printed, even when count claims more.
        for (int i = 0; i < e.count && i < LINE_MAX_BYTES; ++i) {
            t.Add(" %02X", e.bytes[i]);
        }
        t.Add(" #");
    }
    // The decoding is built whole in its own buffer and then appended, so the line may be cut
    // there at size - 1.
    char decoding[LINE_TEXT_LEN];
    DescribeLineEntry(e, decoding, sizeof decoding);
    t.Add(" %s", decoding);
    return t.Length();
}

} // namespace mx12
