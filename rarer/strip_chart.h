// The live values of a live-value answer, the two strip charts that plot
// them, and the numeric displays on the main panel.
#pragma once

#include <cstdint>

#include "platform/toolkit.h"
#include "rarer/histories.h"
#include "rarer/live_values.h"

namespace mx12 {

// Derived for the normalised chart: band edges, reference line, live value.
extern int upTHR, loTHR;
extern std::uint16_t valREF;
extern int valNORM;

// Reads RNGGraphSource.
int ReadGraphSource();

// How a chart trace looks. A colour of -1 is decided by the graph source.
struct TraceLook {
    const char* name; // what the trace shows, for a legend
    int color;        // 0xRRGGBB
    TraceStyle style;
};
// STRIPNorm's traces 1 to 6 and STRIPRaw's traces 1 and 2, in trace order.
extern const TraceLook kNormTraces[NORM_TRACES];
extern const TraceLook kRawTraces[RAW_TRACES];
// Colour of STRIPNorm's live trace for a channel A and a channel B source.
inline constexpr int COLOR_LIVE_A = 0xFF0000;
inline constexpr int COLOR_LIVE_B = 0x404040;

// Gives both strip charts their traces, colours, line styles and legend
// names, so the legend shows before the first answer (the live value in
// channel A's colour).
void NameChartLines();
// Adds the answer in pp to arrayRAW and plots STRIPRaw.
void PlotRAWValues();
// Adds the answer in pp to history (600 values laid out like arrayNORM) and
// plots STRIPNorm.
void PlotNORMValues(double* history);
// Refreshes the value displays, the input indicators and, by hwmode, the
// tolerance and reference fields of PARA_A from the live values.
void SetPanelDATA();
// The same without the PARA_A fields: the value displays and the input
// indicators only.
void ShowLiveValues();

// Moves n doubles by k places (towards the end for k > 0); the places left
// behind become 0. source and destination may be the same array. Returns 0,
// -20003 when n < 1, -20102 when |k| >= n (nothing moved).
int Shift(const double* source, int n, int k, double* destination);
// Copies n doubles. Returns 0, or -20003 when n < 1.
int Copy1D(const double* source, int n, double* destination);

} // namespace mx12
