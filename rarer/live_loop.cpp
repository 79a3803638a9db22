#include "rarer/live_loop.h"

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/line_tap.h"
#include "platform/toolkit.h"
#include "platform/utility.h"
#include "rarer/graph_source.h"
#include "rarer/histories.h"
#include "rarer/strip_chart.h"
#include "rarer/threshold.h"
#include "state/globals.h"
#include "state/locks.h"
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

    order = ORD_LIVE;
    if (SendLiveRequest() == FRAME_LEN) {
        SetStatusLine("Line Ok!");
    }
    stop_flag = 0;
    graphrefresh = 0;
    FillarrayNORM(tolA, refA, 0);

    // Each answer gives one plot and then one new request: the receive
    // callback sets both flags together, and each pass plots before it sends.
    // Between answers the loop sleeps in the event processing until the next
    // event (the answer's bytes, the operator) or its time-out falls due.
    double maxWait = LIVE_TIMEOUT;
    AnswerStepReport stepReport;
    do {
        if (type == CHART_RAW || type == CHART_NORM) {
            if (graphrefresh == 1 && LastRequestWasLive()) {
                if (type == CHART_RAW) {
                    PlotRAWValues();
                } else {
                    PlotNORMValues(arrayNORM);
                }
            }
            graphrefresh = 0;
            // An answer out of step was thrown away unread: that exchange is
            // lost, the next one starts at once.
            stepReport.Pass();
            if (rx_flag == 1 || rx_fault == 1) {
                SendLiveRequest();
            }
            tdiff = Timer() - tstart;
            if (tdiff > LIVE_TIMEOUT) {
                TapNote(LineWhat::Timeout);
                // The run controls stay dimmed until the operator presses Stop.
                ShowLineTimeout("Timeout RS232-Line!");
                stop_flag = 1;
                return 1;
            }
            maxWait = LIVE_TIMEOUT - tdiff;
            DropEarlyInput();
        }
        ProcessSystemEvents(maxWait);
    } while (stop_flag == 0);

    rx_flag = 0;
    EmptyQueues(com);
    graphrefresh = 0;
    Dim(PANEL_BTNRun, 0);
    return 0;
}

int CC_BTNStop(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    rx_flag = 0;
    EmptyQueues(com);
    stop_flag = 1;
    graphrefresh = 0;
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
