// The strip-chart histories: 100 samples, interleaved by trace, oldest first.
#pragma once

namespace mx12 {

inline constexpr int HISTORY_SAMPLES = 100;
inline constexpr int RAW_TRACES = 2;  // channel A, channel B
inline constexpr int NORM_TRACES = 6; // upper edge, lower edge, reference, max, min, live
inline constexpr int RAW_LEN = HISTORY_SAMPLES * RAW_TRACES;
inline constexpr int NORM_LEN = HISTORY_SAMPLES * NORM_TRACES;

extern double arrayRAW[RAW_LEN];
extern double arrayNORM[NORM_LEN];

} // namespace mx12
