// The simulator's own reader of the program's parameter file, for the
// records the simulated controller starts with: 32 unsigned decimal numbers,
// one a line, words 0 to 15 of channel A's record, then channel B's. Blanks
// may stand on either side of a number; lines end in LF or CR LF; empty lines
// and a UTF-8 byte-order mark are skipped, as the program does.
#pragma once

#include "sim/frame.h"

#include <array>
#include <string>

namespace mx12sim {

using Records = std::array<Words, 2>; // channel A's record, then channel B's

// Reads the file at path into records. Returns "" when every value was read;
// otherwise the reason ("line 7 holds a number above 65535", "only 30 of 32
// numbers", "No such file or directory"), and records is left as it was.
std::string readParameterFile(const std::string& path, Records& records);

} // namespace mx12sim
