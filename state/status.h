// The status line, and appending to the fixed-size text buffers.
#pragma once

#include <cstddef>

#include "platform/utility.h"

namespace mx12 {

// Appends src to the text in dst of size bytes, cutting it to fit; dst is
// always terminated. Returns whether the whole text fit. (Plain copies use
// CopyBounded of platform/utility.h.)
bool AppendText(char* dst, std::size_t size, const char* src);
template <std::size_t N> bool AppendText(char (&dst)[N], const char* src) {
    return AppendText(dst, N, src);
}

// Shows a fixed text on the status line; szStatus keeps its text.
void SetStatusLine(const char* text);
// Shows szStatus on the status line.
void ShowStatus();

} // namespace mx12
