// The parameter file: both channels' records, channel A first, as 32 lines
// of text, one unsigned decimal number per line, right-aligned in 5
// characters and ended by carriage return + line feed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mx12 {

inline constexpr int PARA_FILE_VALUES = 32; // two records of 16 words
// Bytes of a parameter file as written: 32 lines of "%5u\r\n".
inline constexpr std::size_t PARA_FILE_BYTES = 224;
// Room for the reason of a file failure.
inline constexpr std::size_t FILE_REASON_LEN = 160;

// Composes the file of both channels' records built from the channel
// variables into text (at least PARA_FILE_BYTES + 1 bytes). Returns its
// length. Afterwards pp holds channel B's record.
std::size_t FormatParaFile(char* text, std::size_t size);

// Writes FormatParaFile's text to `path` without ever leaving it
// half-written. Returns true; or false with the system's reason, and then
// the file holds what it held before.
bool WriteParaFile(const char* path, char* reason, std::size_t reasonSize);

// Reads the 32 values of the file at `path`. The file may hold blanks on
// either side of a value, line ends of LF or CR LF, empty lines and a
// leading UTF-8 byte-order mark. Returns true with every value set; or false
// with the reason (missing, unreadable, not a regular file, larger than 4096
// bytes, fewer or more than 32 numbers, a line that is no number, a number
// above 65535, which no word of a record can hold and which is never cut to
// fit).
bool ReadParaFileValues(const char* path, std::uint16_t* values, char* reason,
                        std::size_t reasonSize);

// Loads the 32 values into the channel variables: values 1 to 16 through
// channel A, 17 to 32 through channel B, so channel B's block decides the
// common variables.
void LoadParaFileValues(const std::uint16_t* values);

// Composes "<what>: <path>: <reason>", the text that tells a file failure.
void FileFailureText(char* text, std::size_t size, const char* what, const char* path,
                     const char* reason);

} // namespace mx12
