#include "link/line_tap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/exchange.h"
#include "platform/files.h"
#include "platform/rs232.h"
#include "platform/utility.h"

namespace mx12 {

int lineListenerCount;

namespace {

struct Registration {
    LineListener listener;
    void* data;
};
Registration listeners[MAX_LINE_LISTENERS];

// The last request written: answers are decoded against it.
std::uint16_t requestOrder, requestWord0, requestWord1;

// The port last opened, and how many bytes at the head of its input queue
// were handed on already: at a time-out, what came of the answer is shown at
// once, as a short answer; when the link takes those bytes out later (thrown
// away with the queue, as a rule) they are not shown again.
int tappedPort;
int previewed;

bool logOpen = false;

// At most this many bytes of a short answer are shown at its time-out: more
// than any answer holds.
constexpr int FRAME_BYTES_SEEN = 256;

void Deliver(const LineEntry& e) {
    // A listener may remove itself (or another) from inside the call.
    Registration copy[MAX_LINE_LISTENERS];
    const int n = lineListenerCount;
    std::copy_n(listeners, n, copy);
    for (int i = 0; i < n; ++i) {
        copy[i].listener(e, copy[i].data);
    }
}

void FillRequest(LineEntry& e) {
    e.reqOrder = requestOrder;
    e.reqWord0 = requestWord0;
    e.reqWord1 = requestWord1;
}

std::uint16_t WordAt(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) << 8 |
                                      static_cast<unsigned char>(p[1]));
}

void WriteToLog(const LineEntry& e, void* /*data*/) {
    char line[LINE_TEXT_LEN + 2];
    const int n = FormatLineEntry(e, line, LINE_TEXT_LEN);
    line[n] = '\r';
    line[n + 1] = '\n';
    WriteLogFile(line, static_cast<std::size_t>(n) + 2);
}

} // namespace

int AddLineListener(LineListener listener, void* data) {
    if (listener == nullptr || lineListenerCount >= MAX_LINE_LISTENERS) {
        return -1;
    }
    listeners[lineListenerCount++] = {listener, data};
    return 0;
}

void RemoveLineListener(LineListener listener, void* data) {
    for (int i = 0; i < lineListenerCount; ++i) {
        if (listeners[i].listener == listener && listeners[i].data == data) {
            std::copy(listeners + i + 1, listeners + lineListenerCount, listeners + i);
            --lineListenerCount;
            // With nobody listening the link takes bytes out untold.
            if (lineListenerCount == 0) {
                previewed = 0;
            }
            return;
        }
    }
}

std::int64_t LineClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int StartLineLog(const char* path, char* reason, std::size_t reasonSize) {
    StopLineLog();
    if (OpenLogFile(path, reason, reasonSize) != 0) {
        return -1;
    }
    if (AddLineListener(WriteToLog, nullptr) != 0) {
        StopLineLog();
        CopyBounded(reason, reasonSize, "too many listeners");
        return -1;
    }
    logOpen = true;
    return 0;
}

bool LineLogWhole(char* reason, std::size_t reasonSize) {
    return LogFileWhole(reason, reasonSize);
}

void StopLineLog() {
    if (logOpen) {
        RemoveLineListener(WriteToLog, nullptr);
        CloseLogFile();
        logOpen = false;
    }
}

void EmitLineBytes(LineDir dir, LineWhat what, const char* bytes, int count) {
    if (previewed > 0 && (dir == LineDir::Rx || dir == LineDir::Drop)) {
        // A whole frame the link decodes after all is shown whole: what it
        // took as an answer is what counts.
        const bool answerTaken = dir == LineDir::Rx && what == LineWhat::Frame;
        const int skip = answerTaken ? 0 : std::min(previewed, count);
        previewed = answerTaken ? 0 : previewed - skip;
        bytes += skip;
        count -= skip;
        if (count == 0) {
            return;
        }
    }
    LineEntry e;
    e.us = LineClockUs();
    e.dir = dir;
    e.what = what;
    if (dir == LineDir::Tx && count >= 8) {
        requestOrder = WordAt(bytes + 2);
        requestWord0 = WordAt(bytes + 4);
        requestWord1 = WordAt(bytes + 6);
    }
    FillRequest(e);
    for (int done = 0; done < count; done += LINE_MAX_BYTES) {
        e.count = static_cast<std::uint16_t>(std::min(count - done, LINE_MAX_BYTES));
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes) + done, e.count, e.bytes);
        Deliver(e);
    }
}

void EmitLineNote(LineWhat what, int value) {
    LineEntry e;
    e.us = LineClockUs();
    e.what = what;
    e.value = value;
    FillRequest(e);
    // A wait that timed out while part of an answer had come (the receive
    // callback waits for a whole frame): those bytes are the short answer.
    char came[FRAME_BYTES_SEEN];
    int shortAnswer = 0;
    if (what == LineWhat::Timeout && value == 0 && tappedPort > 0) {
        const int n = ComPeek(tappedPort, came, static_cast<int>(sizeof came));
        shortAnswer = std::max(n - previewed, 0);
        e.value = std::max(n, 0);
    }
    Deliver(e);
    if (shortAnswer > 0) {
        const int from = previewed;
        previewed = 0;
        EmitLineBytes(LineDir::Rx, LineWhat::Short, came + from, shortAnswer);
        previewed = from + shortAnswer;
    }
}

void LinePortOpened(int port) {
    requestOrder = 0;
    tappedPort = port;
    previewed = 0;
    if (!LineTapped()) {
        return;
    }
    LineEntry e;
    e.us = LineClockUs();
    e.what = LineWhat::PortOpened;
    e.value = port;
    // Named as the other texts name it: "COM1 (/dev/ttyS0)".
    char label[PORT_LABEL_LEN];
    PortLabel(port, label, sizeof label);
    const std::size_t n = std::strlen(label);
    e.count = static_cast<std::uint16_t>(std::min<std::size_t>(n, LINE_MAX_BYTES));
    for (int i = 0; i < e.count; ++i) {
        e.bytes[i] =
            static_cast<std::uint8_t>(PrintableLineChar(static_cast<unsigned char>(label[i])));
    }
    Deliver(e);
}

void FlushInQTapped(int port, LineWhat why) {
    if (LineTapped()) {
        // What arrives between the look and the flush goes unseen; the
        // listener learns of every byte the queue held when it looked.
        char waiting[4096];
        const int n = ComPeek(port, waiting, static_cast<int>(sizeof waiting));
        TapBytes(LineDir::Drop, why, waiting, n);
    }
    FlushInQ(port);
}

} // namespace mx12
