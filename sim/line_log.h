// The simulator's frame log in the program's line-log format (link/line_format.h):
// a received request as TX, the bytes written back as RX, directions as the
// PC sees the line, so the two ends of one line read alike side by side.
#pragma once

#include <cstdio>
#include <vector>

#include "link/line_format.h"
#include "sim/simulator.h"

namespace mx12sim {

// The request of a finished frame record (TX, at the time its first byte
// came) and, when any was written, its answer (RX, at the time its last byte
// was written).
std::vector<mx12::LineEntry> lineEntries(const FrameRecord& r);

// Writes the entries of r as log lines (carriage return and line feed) and
// flushes.
void writeLineLog(std::FILE* out, const FrameRecord& r);

} // namespace mx12sim
