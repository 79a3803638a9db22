// What tests need of the time helpers beyond what the program uses. The
// program itself never includes this header.
#pragma once

#include "platform/utility.h"

// Replaces the clock behind Timer, so that long spans (recording intervals,
// counters that wrap at 65536 s) are tested without waiting. nullptr
// restores the real clock.
void SetTimerSource(double (*source)());
