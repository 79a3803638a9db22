// The recorder file: a header line with the sampling interval, then one line
// of four tab-separated values (NORM A, NORM B, ADC A, ADC B) per sample,
// every line ended by carriage return + line feed. The window's recording
// and the command line write it with the same calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mx12 {

// The first line of the file: these 44 characters, then the interval.
inline constexpr char RECORDER_HEADER[] = "K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: ";

// Writes the header as one whole line that replaces whatever the file held.
// Returns whether it was written; LastFileError() then says why not.
bool WriteRecorderHeader(const char* path, std::uint16_t interval);

// Appends the sample line of the live values decoded last. Each line is one
// append that opens and closes the file, so it is on disk, whole, the
// moment it is taken. Returns whether it was written.
bool AppendRecorderSample(const char* path);

// "Recorder file cannot be written: <path>: <reason of the last failure>".
void RecorderFailureText(char* text, std::size_t size, const char* path);

// Whole seconds of Timer, modulo 65536: the clock of the sampling interval.
// The difference of two such counts, taken modulo 65536 too, stays right
// across the wrap.
std::uint16_t WholeSeconds();

} // namespace mx12
