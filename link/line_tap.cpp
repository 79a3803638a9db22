#include "link/line_tap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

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
std::int64_t portOpenedUs;

bool logOpen = false;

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
            return;
        }
    }
}

std::int64_t LineClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t LinePortOpenedUs() {
    return portOpenedUs;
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
    Deliver(e);
}

void LinePortOpened(int port) {
    portOpenedUs = LineClockUs();
    requestOrder = 0;
    TapNote(LineWhat::PortOpened, port);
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
