#include "link/exchange.h"

#include <algorithm>
#include <cstdio>

#include "link/connection.h"
#include "link/frame.h"
#include "link/line_tap.h"
#include "platform/events.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "state/globals.h"
#include "state/front_end.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

int ret;
int rx_fault;

bool Quitting() {
    return quitRequested || StopSignalled();
}

namespace {

struct PortErrorEntry {
    int code;
    const char* text;
};
constexpr PortErrorEntry kPortErrors[] = {
    {-1, "Unknown system error"}, {-2, "Invalid port number"},
    {-3, "Port is not open"},     {-4, "Unknown I/0 error"},
    {-6, "No serial port found"}, {-7, "Cannot open port"},
    {-13, "Invalid parameter"},   {-99, "Timeout"},
};

// A port that fails makes the direct waits look again after this pause
// instead of at once.
constexpr double FAILED_PORT_PAUSE = 0.001;

// Time one byte takes on the line at 19200 baud, 8N1, and a frame.
constexpr double BYTE_TIME = 10.0 / 19200.0;
constexpr double FRAME_TIME = FRAME_LEN * BYTE_TIME;

// Waits without processing events until `count` bytes wait in the input
// queue of `port` or more than `timeout` seconds have passed since `since`;
// elapsed follows. A port that fails counts as nothing waiting.
int WaitForBytes(int port, int count, double since, double timeout, double& elapsed,
                 bool& timedOut) {
    timedOut = false;
    for (;;) {
        elapsed = Timer() - since;
        // Sleeps until input arrives or the time-out falls due, but looks up
        // often enough to see a request to stop.
        const int waiting = WaitInQLen(port, count, std::clamp(timeout - elapsed, 0.0, QUIT_LOOK));
        elapsed = Timer() - since;
        if (elapsed > timeout || (waiting < count && Quitting())) {
            timedOut = true;
            return std::max(waiting, 0);
        }
        if (waiting >= count) {
            return waiting;
        }
        if (waiting < 0) {
            Delay(FAILED_PORT_PAUSE);
        }
    }
}

// Brings the input of `port` back in step after the 36 bytes in szReadBuf
// turned out not to begin with the sync word. If the sync word starts
// somewhere among them, the frame it starts is still arriving: its missing
// bytes are waited for (about their time on the line) and thrown away with
// everything else waiting, so the next answer starts at its own sync word.
// Leaves tstart and tdiff alone: it may run inside another exchange's wait.
void DropOutOfStep(int port) {
    const auto hi = static_cast<char>((sync >> 8) & 0xFF);
    const auto lo = static_cast<char>(sync & 0xFF);
    int start = 1;
    while (start < FRAME_LEN &&
           !(szReadBuf[start] == hi && (start + 1 == FRAME_LEN || szReadBuf[start + 1] == lo))) {
        ++start;
    }
    if (start < FRAME_LEN) {
        double elapsed = 0.0;
        bool timedOut = false;
        WaitForBytes(port, start, Timer(), start * BYTE_TIME + 0.02, elapsed, timedOut);
    }
    FlushInQTapped(port, LineWhat::OutOfStep);
}

} // namespace

namespace {

// The port OpenPort opened and nobody closed since; 0 for none.
int openedPort = 0;
// A port whose device vanished while it was open; it is opened again once
// the device is back. 0 for none.
int lostPort = 0;

} // namespace

namespace {

// Longest the input is drained at opening, in seconds: a line that never
// falls quiet (a stream of noise) must not keep the port from being used.
constexpr double DRAIN_LIMIT = 0.5;

// Throws away what arrives on `port` until the line has been quiet for a
// frame's time. A program that was stopped in the middle of an exchange
// (Ctrl-C, a kill) may have left an answer on its way; its rest would land
// in front of the first answer of this one.
void DrainUntilQuiet(int port) {
    const double until = Timer() + DRAIN_LIMIT;
    do {
        FlushInQTapped(port, LineWhat::LeftOver);
    } while (WaitInQLen(port, 1, FRAME_TIME) > 0 && Timer() < until && !Quitting());
    FlushInQTapped(port, LineWhat::LeftOver);
}

void AwaitAnswerInFlight(int port);
void ForgetOwedAnswers();

} // namespace

int OpenPort(int port) {
    openedPort = 0;
    const int result = OpenComConfig(port, "", 19200, 0, 8, 1, 4096, 4096);
    if (result < 0) {
        return result;
    }
    openedPort = port;
    lostPort = 0;
    SetComTime(port, PORT_TIMEOUT);
    LinePortOpened(port);
    DrainUntilQuiet(port);
    ForgetOwedAnswers();
    FlushOutQ(port);
    SetCTSMode(port, 0);
    InstallComCallback(port, eventMask, FRAME_LEN, sync, RX_Receive_Function, nullptr);
    return 0;
}

void ClosePort(int port) {
    if (port == openedPort) {
        AwaitAnswerInFlight(port);
    }
    CloseCom(port);
    if (port == openedPort) {
        openedPort = 0;
    }
    if (port == lostPort) {
        lostPort = 0;
    }
}

namespace {

// Closes an open port whose device failed (it answers every call with an
// I/O error) and notes it lost. Returns whether it was.
bool TakeLostPort() {
    if (openedPort == com && GetInQLen(com) == UnknownIOErr) {
        ClosePort(com);
        lostPort = com;
        return true;
    }
    return false;
}

void ShowLostPort() {
    char label[PORT_LABEL_LEN];
    PortLabel(com, label, sizeof label);
    char text[PORT_LABEL_LEN + 64];
    std::snprintf(text, sizeof text, "%s lost - its device is gone; plug it in again!", label);
    SetStatusLine(text);
}

} // namespace

bool PortOpen(int port) {
    return port == openedPort && GetInQLen(port) >= 0;
}

bool PortReady() {
    TakeLostPort();
    if (openedPort == com) {
        return true;
    }
    if (lostPort == com && OpenPort(com) == 0) {
        // The device is back, but the controller behind it may be another
        // one: it is connected afresh, by the whole connection sequence, so
        // the panels show the one that is there. This command goes no
        // further; what follows works on what is shown now.
        if (!Reconnect(com)) {
            ConnectPort(com);
        }
        return false;
    }
    if (lostPort == com) {
        ShowLostPort();
    } else {
        SetStatusLine(NO_PORT_TEXT);
    }
    return false;
}

void ShowLineTimeout(const char* timeoutText) {
    if (TakeLostPort()) {
        ShowLostPort();
    } else {
        SetStatusLine(timeoutText);
    }
}

void PortLabel(int port, char* text, std::size_t size) {
    char name[MAX_PATHNAME_LEN] = "";
    char device[MAX_PATHNAME_LEN] = "";
    GetComPortName(port, name, sizeof name);
    GetComPortDevice(port, device, sizeof device);
    if (ComPortDeviceGiven(port)) {
        std::snprintf(text, size, "%s", device);
    } else {
        std::snprintf(text, size, "%s (%s)", name, device);
    }
}

void PortOpenFailureText(int port, int result, char* text, std::size_t size) {
    char label[PORT_LABEL_LEN];
    char reason[160] = "";
    PortLabel(port, label, sizeof label);
    GetComOpenFailure(port, reason, sizeof reason);
    // A port another program holds is in use, not unopenable.
    const int holder = result == CannotOpenPortErr ? GetComPortHolder(port) : 0;
    if (holder > 0) {
        std::snprintf(text, size, "%s is in use by process %d", label, holder);
        return;
    }
    if (holder < 0) {
        std::snprintf(text, size, "%s is in use by another program", label);
        return;
    }
    std::snprintf(text, size, "%s %s%s%s", PortErrorText(result), label,
                  reason[0] != '\0' ? ": " : "", reason);
}

int ListPorts(ComPortEntry* entries, int max) {
    return ListComPorts(entries, max);
}

const char* PortErrorText(int code) {
    for (const PortErrorEntry& e : kPortErrors) {
        if (e.code == code) {
            return e.text;
        }
    }
    return "RS-232 error!";
}

int PortDevice(int port, char* device, int size) {
    return size > 0 ? GetComPortDevice(port, device, static_cast<std::size_t>(size))
                    : InvalidParameterErr;
}

namespace {

// When the last frame was handed to the driver (Timer seconds).
double lastWriteAt = -1.0;
// The order code of that frame; -1 before the first.
int lastOrderWritten = -1;

// Whether a frame written since the last answer asked for an answer: one
// that may still come late. The parameter sends' frames ask for none.
bool answerOwed = false;

bool AsksForAnswer(int orderCode) {
    return orderCode != ORD_SETRAM && orderCode != ORD_SETEEPROM;
}

// An answer proves that the request before it has left: the controller
// answers only complete requests.
void AnswerCame() {
    lastWriteAt = -1.0;
    answerOwed = false;
}

// Emptying the output queue throws away what the driver has not sent yet. A
// frame written less than a frame time ago and not answered may still be on
// its way out (the parameter send's frames get no answer), so the queues are
// emptied only once it had time to leave.
void LetLastFrameLeave() {
    constexpr double kFrameTime = FRAME_LEN * BYTE_TIME + 0.001;
    const double left = lastWriteAt + kFrameTime - Timer();
    if (lastWriteAt >= 0.0 && left > 0.0) {
        Delay(std::min(left, kFrameTime));
    }
}

// When the last request was about to be written (Timer seconds, read
// before the write, so the request cannot have left sooner); -1 before the
// first.
double requestWrittenAt = -1.0;

// On a real line the controller answers a request only once all of it has
// arrived, a frame's time after it was written: what arrives sooner is left
// over from before, typically extra bytes behind the last answer that came in
// after the receive callback had emptied the input queue; left there they
// would put the answer out of step.
constexpr double EARLY_WINDOW = FRAME_LEN * BYTE_TIME;

double EarlyTimeLeft() {
    return requestWrittenAt < 0.0 ? 0.0 : requestWrittenAt + EARLY_WINDOW - Timer();
}

// How long before the end of the early time a direct read stops sleeping
// through it, so that a real line's answer cannot have begun yet.
constexpr double WAKE_MARGIN = 0.002;

// While the early time lasts and fewer bytes than a frame wait, takes out
// those in front of the first place where an answer frame could begin: its
// sync word, or a last byte that may be the sync word's first. An answer
// frame always begins with it, so what comes before is left over from
// before. A virtual line (a pseudo-terminal, a network adapter) may pass the
// answer itself on within the early time, in pieces of any size and at any
// pace: that is kept. A whole frame is left to the read, which takes it as
// the answer or fails at once as out of step.
void DiscardEarlyInput(int port) {
    char waiting[FRAME_LEN];
    const int n = ComPeek(port, waiting, FRAME_LEN);
    if (n <= 0 || n >= FRAME_LEN || EarlyTimeLeft() <= 0.0) {
        return;
    }
    const auto hi = static_cast<char>((sync >> 8) & 0xFF);
    const auto lo = static_cast<char>(sync & 0xFF);
    int start = 0;
    while (start < n && !(waiting[start] == hi && (start + 1 == n || waiting[start + 1] == lo))) {
        ++start;
    }
    if (start > 0) {
        TapBytes(LineDir::Drop, LineWhat::EarlyInput, waiting, ComRd(port, waiting, start));
    }
}

// Before a direct read of an answer frame: sleeps through most of the early
// time (a whole frame ends the sleep) and takes out what came in it in front
// of the answer. Left-overs arrive at its start, right behind the answer
// before.
void SkipEarlyInput(int port) {
    const double left = EarlyTimeLeft() - WAKE_MARGIN;
    if (left > 0.0) {
        WaitInQLen(port, FRAME_LEN, left);
        DiscardEarlyInput(port);
    }
}

// When the last request was written, the one before it had got no answer,
// yet that answer may still come. The controller answers in order, so such a
// late answer arrives before the answer to the last request; it is told apart
// by the frame that follows it.
bool lateAnswerOwed = false;
// Frames the receive callback has taken from the line.
unsigned framesTaken = 0;

// How long a frame may be followed by the answer behind it: that answer's
// time on the line, the controller's reaction and a margin.
constexpr double FOLLOW_UP = 2 * FRAME_LEN * BYTE_TIME + 0.01;

// Called once the frame just decoded is the first since a request written
// while a late answer was owed: waits for a frame behind it. If one comes,
// the first was the late answer and the second, decoded over it, is this
// request's; if none comes, the first was this request's own. Returns 0 when
// the frame behind came out of step: this request's answer is lost.
int TakeAnswerBehindLateOne() {
    const unsigned seen = framesTaken;
    const double until = Timer() + FOLLOW_UP;
    for (double left = FOLLOW_UP; framesTaken == seen && left > 0 && !Quitting();
         left = until - Timer()) {
        ProcessSystemEvents(left);
    }
    lateAnswerOwed = false;
    if (rx_fault != 0) {
        rx_flag = 0;
        graphrefresh = 0;
        return 0;
    }
    return 1;
}

// The direct-read form of the same: after the first `count` bytes of a
// direct read came while a late answer was owed, waits for a whole frame
// more. If it comes, the frame in front was the late answer and is thrown
// away. Returns the bytes waiting then.
int SkipLateAnswer(int port, int count, int waiting) {
    lateAnswerOwed = false;
    if (waiting >= 0 && waiting < count + FRAME_LEN) {
        waiting = WaitInQLen(port, count + FRAME_LEN, (FRAME_LEN + count) * BYTE_TIME + 0.01);
    }
    if (waiting >= count + FRAME_LEN) {
        char late[FRAME_LEN];
        TapBytes(LineDir::Drop, LineWhat::LateAnswer, late, ComRd(port, late, FRAME_LEN));
        waiting = GetInQLen(port);
    }
    return std::max(waiting, 0);
}

// How long after a request was written its answer has fully arrived on a
// real line: the request's and the answer's time on the line and the
// controller's reaction.
constexpr double ANSWER_IN_FLIGHT = 2 * FRAME_TIME + 0.02;

// Before a port closes: the answer to the last request, when it is still on
// its way (one frame at most), is let in and thrown away, so that it does not
// land in front of the next program's first answer on the same line.
void AwaitAnswerInFlight(int port) {
    const double left = requestWrittenAt + ANSWER_IN_FLIGHT - Timer();
    if (answerOwed && requestWrittenAt >= 0.0 && left > 0.0) {
        WaitInQLen(port, FRAME_LEN, std::min(left, ANSWER_IN_FLIGHT));
        FlushInQTapped(port, LineWhat::LeftOver);
    }
}

// A port just opened owes nothing: what was on its way is drained.
void ForgetOwedAnswers() {
    answerOwed = false;
    lateAnswerOwed = false;
    lastWriteAt = -1.0;
    requestWrittenAt = -1.0;
}

} // namespace

void DropEarlyInput() {
    DiscardEarlyInput(com);
}

int SettleAnswer() {
    return rx_flag == 1 && lateAnswerOwed ? TakeAnswerBehindLateOne() : rx_flag;
}

void EmptyQueues(int port) {
    LetLastFrameLeave();
    FlushInQTapped(port, LineWhat::LeftOver);
    FlushOutQ(port);
}

void EmptyQueuesOutputFirst(int port) {
    LetLastFrameLeave();
    FlushOutQ(port);
    FlushInQTapped(port, LineWhat::LeftOver);
}

int WriteFrame(int port, bool evenWhenQuitting) {
    // Once the operator asked to quit, nothing more goes out.
    if (!evenWhenQuitting && Quitting()) {
        nBytesW = 0;
        return nBytesW;
    }
    lateAnswerOwed = answerOwed;
    lastOrderWritten =
        static_cast<unsigned char>(szWriteBuf[2]) << 8 | static_cast<unsigned char>(szWriteBuf[3]);
    answerOwed = answerOwed || AsksForAnswer(lastOrderWritten);
    requestWrittenAt = Timer();
    nBytesW = ComWrt(port, szWriteBuf, FRAME_LEN);
    lastWriteAt = Timer();
    if (LineTapped()) {
        TapBytes(LineDir::Tx, LineWhat::Frame, szWriteBuf, nBytesW);
        if (nBytesW != FRAME_LEN) {
            TapNote(LineWhat::WriteFailed, nBytesW);
        }
    }
    return nBytesW;
}

int SendRequest(int orderCode) {
    EmptyQueues(com);
    FillTxBuf(orderCode, pp);
    rx_flag = 0;
    rx_fault = 0;
    return WriteFrame(com);
}

int SendWordsRequest(int orderCode, std::uint16_t word0, std::uint16_t word1) {
    FillTxBufTwoWords(orderCode, word0, word1);
    EmptyQueues(com);
    rx_flag = 0;
    rx_fault = 0;
    return WriteFrame(com);
}

int SendLiveRequest() {
    CopyVarsToPP(0);
    EmptyQueues(com);
    FillTxBuf(ORD_LIVE, pp);
    rx_flag = 0;
    rx_fault = 0;
    tstart = Timer();
    return WriteFrame(com);
}

bool LastRequestWasLive() {
    return lastOrderWritten == ORD_LIVE;
}

void InstallReceiveCallback(bool install) {
    if (install) {
        InstallComCallback(com, eventMask, FRAME_LEN, sync, RX_Receive_Function, nullptr);
    } else {
        InstallComCallback(com, 0, FRAME_LEN, sync, nullptr, nullptr);
    }
}

void RX_Receive_Function(int /*port*/, int events, void* /*callbackData*/) {
    if ((events & LWRS_RECEIVE) == 0) {
        return;
    }
    // The event comes only once 36 bytes wait, so a short read means the port
    // failed in between; decoding it would pass stale bytes off as an answer.
    const int n = ComRd(com, szReadBuf, FRAME_LEN);
    TapBytes(LineDir::Rx, n == FRAME_LEN ? LineWhat::Frame : LineWhat::Short, szReadBuf, n);
    if (n != FRAME_LEN) {
        FlushInQTapped(com, LineWhat::LeftOver);
        return;
    }
    AnswerCame();
    ++framesTaken;
    if (!RxFrameInStep()) {
        rx_fault = 1;
        TapNote(LineWhat::OutOfStep);
        DropOutOfStep(com);
    } else {
        GetRxBuf(PNUM);
        rx_flag = 1;
        graphrefresh = 1;
        // While a late answer is owed, what follows a frame may be the
        // answer behind it.
        if (!lateAnswerOwed) {
            FlushInQTapped(com, LineWhat::ExtraBytes);
        }
    }
}

int WaitForAnswer(double timeout) {
    tstart = Timer();
    tdiff = 0.0;
    for (;;) {
        // Sleeps until an event or the moment the time-out falls due, but
        // looks up often enough to see a request to stop.
        ProcessSystemEvents(std::min(timeout - tdiff, QUIT_LOOK));
        tdiff = Timer() - tstart;
        if (tdiff > timeout) {
            TapNote(LineWhat::Timeout);
            return 0;
        }
        if (rx_flag != 0) {
            return lateAnswerOwed ? TakeAnswerBehindLateOne() : 1;
        }
        // After a quit the answer is not waited for: the program ends.
        if (rx_fault != 0 || Quitting()) {
            return 0;
        }
        DropEarlyInput();
    }
}

int WaitRxFull() {
    ret = WaitForAnswer(TIMEOUT);
    if (ret == 0) {
        CopyBounded(szStatus, "Timeout-RS-232...");
    }
    return ret;
}

ReceiveCallbackPause::ReceiveCallbackPause() {
    InstallReceiveCallback(false);
}

ReceiveCallbackPause::~ReceiveCallbackPause() {
    InstallReceiveCallback(true);
}

int WaitInQueue(int count, double timeout, bool& timedOut, bool framed) {
    tstart = Timer();
    if (Quitting()) {
        tdiff = 0.0;
        timedOut = true;
        return 0;
    }
    if (framed) {
        SkipEarlyInput(com);
    }
    const int waiting = WaitForBytes(com, count, tstart, timeout, tdiff, timedOut);
    if (timedOut) {
        TapNote(LineWhat::Timeout, waiting);
    }
    return !timedOut && lateAnswerOwed ? SkipLateAnswer(com, count, waiting) : waiting;
}

int ReadWaiting(int waiting, LineWhat as, int expected) {
    const int toRead = std::clamp(waiting, 0, SERIAL_BUF_LEN);
    nBytesR = toRead > 0 ? ComRd(com, szReadBuf, toRead) : 0;
    if (LineTapped() && nBytesR > 0) {
        const int answer = std::min(nBytesR, expected);
        TapBytes(LineDir::Rx, answer == expected ? as : LineWhat::Short, szReadBuf, answer);
        TapBytes(LineDir::Drop, LineWhat::ExtraBytes, szReadBuf + answer, nBytesR - answer);
    }
    if (nBytesR > 0) {
        AnswerCame();
    }
    return nBytesR;
}

AckVerdict ReadAcknowledgement(int port) {
    Delay(DIRECT_READ_PAUSE);
    // Waits up to the port's time-out for the answer; a late answer to the
    // request before, come in front of it, is thrown away first.
    double elapsed = 0.0;
    bool timedOut = false;
    int waiting = WaitForBytes(port, FRAME_LEN, Timer(), PORT_TIMEOUT, elapsed, timedOut);
    if (!timedOut && lateAnswerOwed) {
        waiting = SkipLateAnswer(port, FRAME_LEN, waiting);
    }
    lateAnswerOwed = false;
    nBytesR = waiting > 0 ? ComRd(port, szReadBuf, std::min(waiting, FRAME_LEN)) : 0;
    if (nBytesR > 0) {
        AnswerCame();
    }
    if (LineTapped()) {
        TapBytes(LineDir::Rx, nBytesR == FRAME_LEN ? LineWhat::Frame : LineWhat::Short, szReadBuf,
                 nBytesR);
        if (nBytesR < FRAME_LEN) {
            TapNote(LineWhat::Timeout, std::max(nBytesR, 0));
        }
    }
    if (nBytesR < FRAME_LEN) {
        return AckVerdict::Short;
    }
    return RxPayloadWord(0) == ACK_WORD ? AckVerdict::Ack : AckVerdict::Wrong;
}

} // namespace mx12
