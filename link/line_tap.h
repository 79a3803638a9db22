// The tap on the serial line: the link hands every frame it writes, every
// byte it reads (by the receive callback or directly), every byte it throws
// away and every time-out to whoever listens (the line monitor, a trace
// file), with a monotonic time stamp, before anything else looks at them.
// With no listener each tap point costs one test of a counter.
//
// Listeners are called on the thread that runs the link (the GUI thread),
// inside the serial calls' callers: they must return quickly and must not
// call into the link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/line_format.h"

namespace mx12 {

using LineListener = void (*)(const LineEntry& entry, void* data);

// At most this many listeners at once.
inline constexpr int MAX_LINE_LISTENERS = 4;

// Adds a listener. Returns 0; -1 when MAX_LINE_LISTENERS are already there
// or listener is nullptr. The same pair added twice is called twice.
int AddLineListener(LineListener listener, void* data);
// Removes one registration of the pair; harmless when it is not there.
void RemoveLineListener(LineListener listener, void* data);

// Monotonic microseconds, the time base of the entries.
std::int64_t LineClockUs();

// Writes every entry from now on to the file at path as a line of the log
// (line_format.h), each line ending in carriage return and line feed and
// handed to the system as it is written. The log never holds up the line:
// a FIFO nobody reads is refused at once, what a slow reader cannot take is
// lost, a full disk ends the log (LineLogWhole tells). A log already running
// is stopped first. Returns 0, or -1 with the system's reason when the file
// cannot be opened for writing (nothing runs then).
int StartLineLog(const char* path, char* reason, std::size_t reasonSize);
// Whether the log holds every entry since it started; if not, `reason`
// says why.
bool LineLogWhole(char* reason, std::size_t reasonSize);
// Stops the file log and closes the file; harmless when none runs.
void StopLineLog();

// --- for the link ---------------------------------------------------------------

extern int lineListenerCount;
inline bool LineTapped() {
    return lineListenerCount != 0;
}

// Hands count bytes to the listeners, in entries of at most LINE_MAX_BYTES.
// A TX frame also becomes the request later answers are decoded against.
void EmitLineBytes(LineDir dir, LineWhat what, const char* bytes, int count);
inline void TapBytes(LineDir dir, LineWhat what, const char* bytes, int count) {
    if (LineTapped() && count > 0) {
        EmitLineBytes(dir, what, bytes, count);
    }
}
void EmitLineNote(LineWhat what, int value);
inline void TapNote(LineWhat what, int value = 0) {
    if (LineTapped()) {
        EmitLineNote(what, value);
    }
}
// Notes that the port was opened, named as the port selector shows it. The
// time-outs noted later look at its input queue: bytes come short of an
// answer are shown as a short answer at once, and not again when the link
// takes them out.
void LinePortOpened(int port);
// Empties the input queue of port; when someone listens, what it held is
// handed on first as bytes thrown away for reason `why`.
void FlushInQTapped(int port, LineWhat why);

} // namespace mx12
