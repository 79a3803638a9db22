// The device link: port set-up with the connection sequence, the receive
// callback, the wait for an answer, and the single exchanges of the line
// check, parameter read, firmware text and flash info block.
#pragma once

namespace mx12 {

// Events on which the receive callback is called: enough bytes waiting, the
// event character, the output queue drained.
inline constexpr int eventMask = 0x8006;
// Longest wait for an answer to a request, in seconds.
inline constexpr double TIMEOUT = 1.5;
// Read and write time-out of the port, and the longest wait for the firmware
// text, in seconds.
inline constexpr double PORT_TIMEOUT = 2.0;
// Pause between writing a request and reading its answer directly, in seconds.
inline constexpr double DIRECT_READ_PAUSE = 0.05;

extern int ret; // result of the last WaitRxFull

// Status text for an error code of OpenComConfig.
const char* PortErrorText(int code);

// Opens and configures the port, installs the receive callback and runs the
// connection sequence: line check, both channels' parameters from RAM into the
// variables and panels, firmware text. Leaves the outcome on the status line.
void InitRS232(int port);
// Installs (or, with install false, removes) the receive callback on port com.
void InstallReceiveCallback(bool install);
// The receive callback: on LWRS_RECEIVE reads one 36-byte answer, decodes it
// into order and pp, sets rx_flag and graphrefresh, and discards whatever else
// is waiting.
void RX_Receive_Function(int port, int events, void* callbackData);
// Processes events until rx_flag is set or TIMEOUT has passed. Returns 1 when
// the flag was seen, 0 on time-out (then szStatus holds "Timeout-RS-232...").
int WaitRxFull();

// Sends the echo order and checks the acknowledgement. Returns 1 when the
// controller echoed correctly, 0 otherwise; shows the outcome.
int CheckComLine(int port);
// Reads one channel's record (0: A, 1: B) from RAM or EEPROM into the channel
// variables. DATFILE sends nothing.
void PushGET(int target, int channel);
// Asks for the firmware text and shows it. Returns the number of bytes that
// were waiting when the wait ended (36 or more when the answer came).
int GetVERSIONInfo();
// Writes a two-word info block to the controller's flash. Returns 1 on
// success, -1 when fewer than 36 bytes came back, -2 on a wrong
// acknowledgement. Leaves its text in szStatus without showing it.
int SendInfoBlockToFlash(int first, int second);

} // namespace mx12
