#include "rarer/live_loop.h"

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/live_pump.h"
#include "platform/toolkit.h"
#include "platform/utility.h"
#include "rarer/graph_source.h"
#include "rarer/histories.h"
#include "rarer/strip_chart.h"
#include "rarer/threshold.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "window/locks.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

namespace {

// Controls that must not be used while a run lasts.
constexpr int kRunLocked[] = {PANEL_BTNRun, PANEL_BTNData, PANEL_RNGGraphSource};

void Dim(int control, int dimmed) {
    SetCtrlAttribute(panelHandle, control, CtrlAttr::Dimmed, dimmed);
}

void Show(int control, int visible) {
    SetCtrlAttribute(panelHandle, control, CtrlAttr::Visible, visible);
}

} // namespace

void ResetStripChartViews() {
    ResetChartView(panelHandle, PANEL_STRIPNorm);
    ResetChartView(panelHandle, PANEL_STRIPRaw);
}

void ApplyChartSelection(int source, bool fromRun) {
    const GraphSource* s = FindGraphSource(source);
    if (s == nullptr) {
        return;
    }
    // A new run or source shows the charts' whole ranges again, whatever the
    // operator zoomed into before.
    ResetStripChartViews();
    if (s->chart == CHART_NORM) {
        Show(PANEL_STRIPRaw, 0);
        Show(PANEL_STRIPNorm, 1);
        type = CHART_NORM;
    } else if (s->chart == CHART_RAW) {
        SetAxisScalingMode(panelHandle, PANEL_STRIPRaw, Axis::Y, ScaleMode::Manual, 0.0, 4096.0);
        Show(PANEL_STRIPRaw, 1);
        Show(PANEL_STRIPNorm, 0);
        type = CHART_RAW;
    } else {
        Show(PANEL_STRIPRaw, 0);
        Show(PANEL_STRIPNorm, 0);
        if (fromRun) {
            type = CHART_NONE;
        }
    }
}

int CC_BTNRun(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    // Without a port nothing starts: no request, no wait, no dimmed controls.
    if (!PortReady()) {
        return 0;
    }
    Show(PANEL_GRAPHData, 0);
    for (int control : kRunLocked) {
        Dim(control, 1);
    }
    // No port change under the run, however it ends.
    PortSelectorHold portHeld(HELD_BY_LIVE_RUN);
    ApplyChartSelection(ReadGraphSource(), true);
    FillarrayNORM(tolA, refA, 0);

    LiveRun run;
    run.timeout = LIVE_TIMEOUT;
    // Without a chart only the first request goes out.
    run.firstRequestOnly = type != CHART_RAW && type != CHART_NORM;
    run.answer = [] {
        if (type == CHART_RAW) {
            PlotRAWValues();
        } else {
            PlotNORMValues(arrayNORM);
        }
    };
    if (RunLivePump(run) == LiveEnd::TimedOut) {
        // The run controls stay dimmed until the operator presses Stop.
        return 1;
    }
    EndLiveRun();
    Dim(PANEL_BTNRun, 0);
    return 0;
}

int CC_BTNStop(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    EndLiveRun();
    stop_flag = 1;
    for (int control : kRunLocked) {
        Dim(control, 0);
    }
    FillarrayRAW(0, 0);
    FillarrayNORM(tol10Bit, ref10Bit, 0);
    return 0;
}

int CC_RNGGraphSource(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    // A recording keeps the chart it showed at its start and reads the new
    // source for its next plot.
    if (event == EVENT_COMMIT && !recordingActive) {
        ApplyChartSelection(ReadGraphSource(), false);
    } else if (event == EVENT_COMMIT) {
        ResetStripChartViews();
    }
    return 0;
}

} // namespace mx12
