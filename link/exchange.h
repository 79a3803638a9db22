// The one way the program talks to the controller: open and close the port,
// send an order frame, wait for the answer through the receive callback, or
// read it straight from the input queue with the callback paused. Every
// subsystem goes through these; nothing above link/ calls the serial layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rs232.h"
#include "platform/utility.h"

#include "link/line_format.h"

namespace mx12 {

// Events on which the receive callback is called: enough bytes waiting, the
// event character, the output queue drained.
inline constexpr int eventMask = 0x8006;
// Longest wait for an answer to a request, in seconds.
inline constexpr double TIMEOUT = 1.5;
// Read and write time-out of the port, and the longest wait for the firmware
// text, in seconds.
inline constexpr double PORT_TIMEOUT = 2.0;
// Longest wait for a live answer, in seconds.
inline constexpr double LIVE_TIMEOUT = 2.0;
// Pause between writing a request and reading its answer directly, in seconds.
inline constexpr double DIRECT_READ_PAUSE = 0.05;

extern int ret; // result of the last WaitRxFull

// Whether the program is to stop: the operator closed the window, or a stop
// signal came (Ctrl-C, SIGTERM). Nothing more goes out then, and every wait
// of the link returns within a tenth of a second.
bool Quitting();
// 1 when an answer out of step with the line (a 36-byte frame that does not
// begin with the sync word) was thrown away since the last request; the
// senders clear it together with rx_flag. An answer out of step is never
// decoded: the read that took it has failed.
extern int rx_fault;
// What a run shows when it lost an answer that came out of step.
inline constexpr const char* OUT_OF_STEP_TEXT = "Answer out of step - discarded!";
// Longest sleep of a wait between two looks at whether the program must
// stop, in seconds: Ctrl-C ends every wait well within a second.
inline constexpr double QUIT_LOOK = 0.1;

// --- the port -------------------------------------------------------------------

// Opens port `port` at 19200 baud 8N1 with 4096-byte queues, sets the 2.0 s
// time-out, drains the input until the line has been quiet for a frame's
// time, empties the output, turns handshake off and installs the receive
// callback. Returns 0, or the negative code of the failed opening.
int OpenPort(int port);
// Closes a port; harmless when it is not open. An answer still on its way
// to the last request (one frame at most) is let in first, so it does not
// meet the next program on the line.
void ClosePort(int port);
// Whether OpenPort opened `port` and nobody closed it since.
bool PortOpen(int port);
// Whether port com can be used for an exchange now: opened, and its device
// still there. A port whose device vanished (an adapter pulled out) is
// opened again once its device is back, with the whole connection sequence
// (the front end's reconnect), since another controller may be there now;
// the call that found it back goes no further, so what follows works on what
// the panels show of that controller. When it cannot be used, the status
// line says why (no port open, the port lost with its device, or the
// connection's outcome) and false comes back: the caller sends nothing.
bool PortReady();
// Says why a run got no answer in time: that the port is lost with its
// device, when its device vanished (the next command opens it again once
// the device is back), else `timeoutText`.
void ShowLineTimeout(const char* timeoutText);
// What a command says when no port is open.
inline constexpr const char* NO_PORT_TEXT =
    "No serial port open - choose one with the port selector!";
// What a command says when the port did not take its request.
inline constexpr const char* WRITE_FAILED_TEXT = "Request not sent - the port failed!";
// Room for a port's label.
inline constexpr std::size_t PORT_LABEL_LEN = 2 * MAX_PATHNAME_LEN + 8;
// How texts name port `port`: its name and device, "COM1 (/dev/ttyS0)", or
// the device alone when the operator named the device ("/dev/ttyUSB0").
void PortLabel(int port, char* text, std::size_t size);
// The failure of OpenPort(port) (its result), with the port's label and the
// system's reason, for example "Cannot open port COM1 (/dev/ttyS0):
// Permission denied - is the user in group dialout?", or, when another
// program holds the port, "COM1 (/dev/ttyUSB0) is in use by process 4242".
void PortOpenFailureText(int port, int result, char* text, std::size_t size);
// The ports there are now, for the port selector: ListComPorts of the serial
// layer.
int ListPorts(ComPortEntry* entries, int max);
// Status text for an error code of the port opening.
const char* PortErrorText(int code);
// Device that port n stands for, at most size - 1 characters. Returns 0, or
// a negative code for a port number that has none.
int PortDevice(int port, char* device, int size);

// --- sending ----------------------------------------------------------------------

// Empties the input queue, then the output queue, of port `port`.
void EmptyQueues(int port);
// Empties the output queue, then the input queue (the end of the block reads).
void EmptyQueuesOutputFirst(int port);
// Writes the 36-byte frame composed in szWriteBuf to `port`; nBytesW and the
// result are the count written. Once the program is quitting it writes
// nothing, unless evenWhenQuitting (the rest of something already begun on
// the wire).
int WriteFrame(int port, bool evenWhenQuitting = false);
// The request of a sender that waits for its answer: empties both queues of
// com, composes orderCode with pp as payload, clears rx_flag and writes.
// Returns the count written (also in nBytesW).
int SendRequest(int orderCode);
// The same with a payload of word 0 and word 1 followed by zeros (block
// reads).
int SendWordsRequest(int orderCode, std::uint16_t word0, std::uint16_t word1);
// One live request: channel A's record as payload, queues emptied, rx_flag
// cleared, tstart set to the moment of writing. Returns the count written.
int SendLiveRequest();
// Whether the last frame written was a live request. When a command ran
// inside a live run or a recording (a Get, a teach), the answer decoded last
// is that command's parameter record, not a set of live values.
bool LastRequestWasLive();

// --- answers through the receive callback ----------------------------------------

// Installs (or, with install false, removes) the receive callback on port com.
void InstallReceiveCallback(bool install);
// The receive callback: on LWRS_RECEIVE reads one 36-byte answer, decodes it
// into order and pp, sets rx_flag and graphrefresh, and discards whatever else
// is waiting (but while an earlier request's late answer may still come, what
// follows may be the answer behind it, and stays). An answer out of step is
// not decoded: rx_fault is set instead and the rest of the frame it belongs
// to is discarded with it, so that the next answer starts in step.
void RX_Receive_Function(int port, int events, void* callbackData);
// WaitForAnswer(TIMEOUT). Returns 1 when the flag was seen, 0 on time-out (then
// szStatus holds "Timeout-RS-232..."); the result is also left in ret.
int WaitRxFull();
// Sets tstart to now and processes events until rx_flag is set or more than
// `timeout` seconds have passed (tdiff follows). The time is tested before
// the flag in each pass, so an answer decoded in the pass in which the time
// ran out still counts as a time-out. Returns 1 when the flag was seen, 0 on
// time-out or, at once, when the answer came out of step (rx_fault) or the
// operator asked to quit. Sleeps between events, never spins. When the request
// before went unanswered, its late answer would come first: a frame that is
// followed at once by another is taken as that late answer, and the one
// behind it as the answer.
int WaitForAnswer(double timeout);

// For a loop that takes answers through the receive callback without
// WaitForAnswer (the live pump): when the frame just decoded may be the late
// answer to an earlier request, waits for the frame behind it as
// WaitForAnswer does, which is then decoded over it. Returns rx_flag then: 0
// when the answer behind came out of step (rx_fault says so) or none was
// decoded.
int SettleAnswer();

// Throws away the bytes waiting on com in front of where an answer frame
// could begin (its sync word) when they came in too soon after the last
// request to be its answer on a real line (fewer than a frame, less than a
// frame's time after it was written). Every loop that waits for an answer
// through the receive callback calls it on each pass; the direct reads of
// answer frames do the same before they wait.
void DropEarlyInput();

// --- answers read directly ------------------------------------------------------

// Removes the receive callback for as long as it lives, so that an answer
// stays in the input queue for a direct read; puts it back on every way out.
class ReceiveCallbackPause {
  public:
    ReceiveCallbackPause();
    ~ReceiveCallbackPause();
    ReceiveCallbackPause(const ReceiveCallbackPause&) = delete;
    ReceiveCallbackPause& operator=(const ReceiveCallbackPause&) = delete;
};

// Sets tstart to now and waits without processing events until `count`
// bytes wait in the input queue of com or more than `timeout` seconds have
// passed (tdiff follows), sleeping between looks. Returns the number of
// bytes waiting when the wait ended; a port that fails counts as nothing
// waiting. timedOut tells which ended it. After a quit it waits for nothing.
// When the request before was not answered, its answer may still come in
// front of this one's: a whole frame more coming right behind the first
// bytes shows it, and that late frame is thrown away. framed: the answer is
// a frame beginning with the sync word (not a text or a raw block), so what
// comes in front of it within the early time is thrown away first.
int WaitInQueue(int count, double timeout, bool& timedOut, bool framed);
// Reads `waiting` bytes (at most the receive buffer) into szReadBuf; nBytesR
// and the result are the count read. For the line tap the first `expected`
// bytes are the answer, taken `as` a frame, a text or a block, and any more
// are extra bytes.
int ReadWaiting(int waiting, LineWhat as, int expected);

// How an acknowledgement read ended.
enum class AckVerdict { Short, Ack, Wrong };
// Pauses DIRECT_READ_PAUSE without processing events, then reads one 36-byte
// answer from `port` with the port's time-out (count in nBytesR) and judges
// it: fewer than 36 bytes, payload word 0 = 0x00AA, or anything else. Only
// that word is examined: an acknowledgement is never decoded.
AckVerdict ReadAcknowledgement(int port);

} // namespace mx12
