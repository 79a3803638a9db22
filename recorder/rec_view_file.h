// Reading a recorder file back, for the recording viewer: the header line
// with the sampling interval, then one line of four values per sample.
// Plain C++, no toolkit: what a file holds is decided here alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mx12 {

// The four columns of a sample line, in file order.
enum RecColumn : int { REC_NORM_A, REC_NORM_B, REC_ADC_A, REC_ADC_B, REC_COLUMNS };

struct Recording {
    unsigned interval = 0; // seconds between samples, from the header
    // columns[c][i]: column c of sample i + 1.
    std::vector<double> columns[REC_COLUMNS];
    std::size_t samples() const { return columns[REC_NORM_A].size(); }
};

// Takes the text of a recorder file: the header "K-VOR-MX12-RECORDER-FILE:
// Time-Interval[s]: <n>" (n from 0 to 65535), then lines of four values from
// 0 to 65535 separated by single tabs; lines end in CR LF or LF, the last
// one may lack its end. On success fills `out` and returns true; otherwise
// leaves `out` empty and puts into `error` the line number and what is wrong
// ("line 7: 3 values, 4 expected").
bool ParseRecording(std::string_view text, Recording& out, std::string& error);

// The same for a file on disk; a file that cannot be read gives the system's
// reason. Files larger than 64 MiB are refused (a full recording of 65535
// samples takes under 2 MiB).
bool ReadRecording(const char* path, Recording& out, std::string& error);

} // namespace mx12
