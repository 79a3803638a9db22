// The graph source (the value of RNGGraphSource): what the live run, the
// data-package view and the recording show.
#pragma once

#include <cstdint>

namespace mx12 {

// Live chart in use (the global `type`).
inline constexpr int CHART_RAW = 0;
inline constexpr int CHART_NORM = 1;
inline constexpr int CHART_NONE = 2;

inline constexpr int SOURCE_RAW = 8;  // raw values of A and B
inline constexpr int SOURCE_NONE = 9; // nothing

enum class SourceChannel { None, A, B };

struct GraphSource {
    SourceChannel channel; // whose band, extremes and trace colour
    int chart;             // CHART_RAW, CHART_NORM or CHART_NONE
    int (*liveValue)();    // value on the live trace; nullptr keeps the last one
};

// The entry for source 0..9, or nullptr for any other value.
const GraphSource* FindGraphSource(int source);

// Reads RNGGraphSource.
int ReadGraphSource();

} // namespace mx12
