// The exchanges of the parameter commands, the same for the window and the
// command line: reading a channel's record, sending both records, and the
// teach, reset and refresh orders with their read-backs. They take the
// parameters and show their outcome through the front end (state/front_end.h).
#pragma once

namespace mx12 {

// Reads one channel's record (0: A, 1: B) from RAM or EEPROM into its
// variables and tells the front end whether it came. Returns whether it
// came; when not, szStatus says why.
bool GetChannel(int target, int channel);

// The senders below first make sure the port is ready (PortReady): without
// one they say so and send nothing. A request the port does not take is a
// failure, never followed by a success text.

// Sends both channels' records, built from the parameters the front end
// gives, to the controller's RAM or EEPROM (`target`), 0.1 s apart, waiting
// for no answer. Returns true when both frames were written whole.
bool SendParameters(int target);

// Sends the teach order with channel A's record, waits for its answer, then
// reads both channels back from RAM and shows them. Returns true when the
// answer and both records came.
bool TeachAndReadBack();

// Sends the reset or refresh order (`orderCode`) with channel A's record and
// reads channel A back from RAM into the variables; nothing is shown of
// them. Any complete frame counts as the order's answer. Returns true when
// the answer and the record came.
bool OrderAndReadBack(int orderCode);

} // namespace mx12
