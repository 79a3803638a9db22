// Recorder settings on the recorder window: interval, sample count and the
// planned recording time.
#pragma once

namespace mx12 {

// Reads interval and sample count, shows interval x count as days, hours,
// minutes and seconds, and zeroes the sample counter.
void CalcRecTime();

} // namespace mx12
