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

// Trigger modes in which the controller keeps a package, as bit m for mode
// m: a record of a normalised value in modes 1 and 2, of a maximum or
// minimum in modes 3 and 4.
inline constexpr unsigned PACKAGE_OF_VALUES = 1u << 1 | 1u << 2;
inline constexpr unsigned PACKAGE_OF_EXTREMES = 1u << 3 | 1u << 4;

enum class SourceChannel { None, A, B };

struct GraphSource {
    SourceChannel channel; // whose band, extremes, trace colour and package array
    int chart;             // CHART_RAW, CHART_NORM or CHART_NONE
    int (*liveValue)();    // value on the live trace; nullptr keeps the last one
    // The data-package view.
    const char* quantity;     // quantity text of GRAPHData
    unsigned packageModes;    // trigger modes with a package (bits); 0: never
    int (*markerStep)();      // first index of the marker line's high part, 0..128
    std::uint16_t (*level)(); // the level line
};

// The entry for source 0..9, or nullptr for any other value.
const GraphSource* FindGraphSource(int source);

// Quantity text of GRAPHData for any source value.
const char* QuantityText(int source);

// Whether the controller keeps a data package of `source` while trigmode is
// `mode`: in the source's modes, and in any mode outside 0 to 5.
bool PackageAccepted(const GraphSource* source, int mode);

} // namespace mx12
