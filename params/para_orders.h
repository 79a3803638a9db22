// The exchanges of the parameter commands, the same for the window and the
// command line: reading a channel's record, sending both records, and the
// teach, reset and refresh orders with their read-backs. They take the
// parameters and show their outcome through the front end (state/front_end.h).
#pragma once

#include <cstdint>

#include "link/com232.h"
#include "state/para_record.h"

namespace mx12 {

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

// A word that the controller holds otherwise than a parameter file has it.
struct WordDifference {
    int channel; // 0: A, 1: B
    int word;    // 1 to 15
    std::uint16_t sent;
    std::uint16_t read;
};

// What a read-back found.
struct ReadBack {
    int unread = -1; // the channel whose record did not come (szStatus says why); -1: both came
    int count = 0;   // words that differ
    WordDifference differences[2 * PNUM];
    bool Same() const { return unread < 0 && count == 0; }
};

// Reads both channels' records back from RAM or EEPROM (`target`) and
// compares words 1 to 15 of each with the file's 32 `values` (word 0 only
// says which channel a record is for). Stops at the first record that does
// not come.
ReadBack ReadBackAndCompare(int target, const std::uint16_t* values);

} // namespace mx12
