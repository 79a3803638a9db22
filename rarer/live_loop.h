// The live run: requests live values at the controller's answer rate and
// plots each answer on the chart the graph source selects.
#pragma once

#include "link/exchange.h"

namespace mx12 {

// LIVE_TIMEOUT, the longest wait for a live answer: link/exchange.h.

// Shows both strip charts at the ranges set, the operator's zoom undone.
void ResetStripChartViews();

// Shows the chart that the graph source selects, at the ranges set (the
// operator's zoom undone). fromRun: a run also sets `type` to none for the
// source that shows nothing.
void ApplyChartSelection(int source, bool fromRun);

// Runs the whole live run. Returns 0 after a stop, 1 after the live time-out.
int CC_BTNRun(int panel, int control, int event, void* callbackData);
// Ends the run, undims the run controls and resets the histories.
int CC_BTNStop(int panel, int control, int event, void* callbackData);
int CC_RNGGraphSource(int panel, int control, int event, void* callbackData);

} // namespace mx12
