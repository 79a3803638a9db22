// The data-package view: BTNData fetches the controller's 128-sample package
// of the chosen graph source in eight blocks and draws it on GRAPHData with
// its maximum, minimum, marker and level lines.
#pragma once

#include <cstdint>

#include "platform/toolkit.h"
#include "rarer/package.h"
#include "state/globals.h"

namespace mx12 {

// How a curve of GRAPHData looks. A colour of -1 is the data curve's, decided
// by the channel of the source.
struct CurveLook {
    const char* name; // what the curve shows, for a legend
    PlotStyle style;
    int color; // 0xRRGGBB
};
// The curves in the order they are drawn: maximum, minimum, marker, data,
// level.
inline constexpr int DATA_CURVES = 5;
extern const CurveLook kDataCurves[DATA_CURVES];

// Fetches the package of the graph source, or refuses a source that has none
// in the current trigger mode, and draws it. Returns 0.
int CC_BTNData(int panel, int control, int event, void* callbackData);

// Draws the package of `source` (the source that was fetched) on GRAPHData in
// place of the strip charts: the quantity text of the source, the axes 1 to
// 128 and 0 to 1024, and the five curves of 128 points at x = 0 to 127. A
// source without a package gets no data curve.
void PlotDATACurve(int source, const std::uint16_t* marker, const std::uint16_t* data,
                   const std::uint16_t* maximum, const std::uint16_t* minimum,
                   const std::uint16_t* level);

} // namespace mx12
