// The status line, and bounded copies into the fixed-size text buffers.
#pragma once

#include <cstddef>

namespace mx12 {

// Copies src into dst of size bytes, cutting it to size - 1 characters; dst
// is always terminated.
void CopyText(char* dst, std::size_t size, const char* src);
// Appends src to the text in dst, cutting it to fit.
void AppendText(char* dst, std::size_t size, const char* src);

template <std::size_t N> void CopyText(char (&dst)[N], const char* src) {
    CopyText(dst, N, src);
}
template <std::size_t N> void AppendText(char (&dst)[N], const char* src) {
    AppendText(dst, N, src);
}

// Shows a fixed text on the status line; szStatus keeps its text.
void SetStatusLine(const char* text);
// Shows szStatus on the status line.
void ShowStatus();

} // namespace mx12
