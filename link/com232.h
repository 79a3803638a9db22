// The single exchanges of the device link: line check, parameter read,
// firmware text and flash info block.
#pragma once

namespace mx12 {

// Sends the echo order and checks the acknowledgement. Returns 1 when the
// controller echoed correctly, 0 otherwise; shows the outcome.
int CheckComLine(int port);
// Reads one channel's record (0: A, 1: B) from RAM or EEPROM into the channel
// variables. DATFILE sends nothing.
void PushGET(int target, int channel);
// PushGET, and tells the front end whether the record came. Returns whether
// it came; when not, szStatus says why.
bool GetChannel(int target, int channel);
// Asks for the firmware text and shows it. Returns the number of bytes that
// were waiting when the wait ended (36 or more when the answer came).
int GetVERSIONInfo();
// Writes a two-word info block to the controller's flash. Returns 1 on
// success, -1 when fewer than 36 bytes came back, -2 on a wrong
// acknowledgement. Leaves its text in szStatus without showing it.
int SendInfoBlockToFlash(int first, int second);

} // namespace mx12
