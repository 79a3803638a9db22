#include "recorder/rec_run.h"

#include <cstdint>

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/live_pump.h"
#include "platform/toolkit.h"
#include "platform/utility.h"
#include "rarer/graph_source.h"
#include "rarer/live_loop.h"
#include "rarer/histories.h"
#include "rarer/strip_chart.h"
#include "rarer/threshold.h"
#include "recorder/rec_file.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "window/locks.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

namespace {

struct StateLook {
    const char* text;
    int background;
    int textColor;
};
constexpr StateLook kIdle{"DATA-RECORDER", 0xE0E0E0, 0x000000};
constexpr StateLook kActive{"DATA-RECORDER active ...", 0xFF0000, 0xFFFFFF};

// Which controls a run dims at its start, and who enables them again.
struct LockedControl {
    const int* panel;
    int control;
    bool dimmedAtStart;
    bool enabledAtEnd;
    bool enabledByStop;
};
const LockedControl kLocking[] = {
    {&panelHandle, PANEL_BTNRun, true, true, true},
    {&panelHandle, PANEL_BTNData, true, true, true},
    // No second run nested in the first.
    {&panelPopUp, POPUP_BTNStartRecord, true, true, true},
    {&panelHandle, PANEL_BTNStop, false, false, true},
    // Choosing a file deletes an existing one: never the file being written.
    {&panelPopUp, POPUP_RecordFileNameBtn, true, true, false},
};

void SetLocked(bool LockedControl::*when, int dimmed) {
    for (const LockedControl& c : kLocking) {
        if (c.*when) {
            SetCtrlAttribute(*c.panel, c.control, CtrlAttr::Dimmed, dimmed);
        }
    }
}

std::uint16_t ReadSetting(int control) {
    int value = 0;
    GetCtrlVal(panelPopUp, control, value);
    return static_cast<std::uint16_t>(value);
}

// Says on the status line, the first time in a run, that the recorder file
// cannot be written, with its path and the system's reason. Later failures
// of the same run keep quiet so that the text stays readable.
void ReportWriteFailure(bool& reported) {
    if (reported) {
        return;
    }
    reported = true;
    char text[MAX_PATHNAME_LEN + 160];
    RecorderFailureText(text, sizeof text, recfile_name);
    SetStatusLine(text);
}

} // namespace

void ShowRecorderState(bool active) {
    const StateLook& look = active ? kActive : kIdle;
    ResetTextBox(panelPopUp, POPUP_TEXTRecState, look.text);
    SetCtrlAttribute(panelPopUp, POPUP_TEXTRecState, CtrlAttr::TextBgColor, look.background);
    SetCtrlAttribute(panelPopUp, POPUP_TEXTRecState, CtrlAttr::TextColor, look.textColor);
}

int CC_BTNStartRecord(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    // Without a port nothing starts: no request, no wait, no dimmed controls.
    if (!PortReady()) {
        return 0;
    }
    const bool outerRun = recordingActive;
    recordingActive = true;
    SetCtrlAttribute(panelHandle, PANEL_GRAPHData, CtrlAttr::Visible, 0);
    SetLocked(&LockedControl::dimmedAtStart, 1);
    // The record lock: no port change while recording. A run that ends by
    // itself keeps it until BTNStopRecord.
    HoldPortSelector(HELD_BY_RECORDING, true);
    // Unlike the live run, no source hides both charts and the raw chart's
    // range stays as it is.
    const bool raw = ReadGraphSource() == SOURCE_RAW;
    SetCtrlAttribute(panelHandle, PANEL_STRIPRaw, CtrlAttr::Visible, raw ? 1 : 0);
    SetCtrlAttribute(panelHandle, PANEL_STRIPNorm, CtrlAttr::Visible, raw ? 0 : 1);
    ResetStripChartViews();
    // The normalised chart starts from channel A's band, as a live run's
    // does: the history between runs holds the idle band, whose upper edge
    // lies above the chart and would stand behind the first samples.
    if (!raw) {
        FillarrayNORM(tolA, refA, 0);
    }
    ShowRecorderState(true);

    const std::uint16_t samples = ReadSetting(POPUP_NEDITRecSamples);
    const std::uint16_t interval = ReadSetting(POPUP_NEDITRecTime);
    CVI_DeleteFile(recfile_name);
    SetCtrlVal(panelPopUp, POPUP_STRRecFile, recfile_name);
    bool failureReported = false;
    if (!WriteRecorderHeader(recfile_name, interval)) {
        ReportWriteFailure(failureReported);
    }

    // A sample is the first answer at least `interval` whole-second ticks
    // after the previous one; its line holds the values plotted with it.
    std::uint16_t mark = WholeSeconds();
    std::uint16_t taken = 0;
    std::uint16_t written = 0; // what the sample counter shows: lines in the file
    // The file was just replaced, so the last run's count no longer holds.
    SetCtrlVal(panelPopUp, POPUP_NUMSampleCount, 0);
    SetCtrlVal(panelPopUp, POPUP_NUMLostCount, 0);

    LiveRun run;
    run.timeout = TIMEOUT;
    // With "Go on past lost answers" a time-out costs that one answer: the
    // run sends the next request. Only a line silent for GO_ON_SILENCE ends
    // the run then.
    run.goOn = ReadSetting(POPUP_TOGRecGoOn) != 0;
    // A file failure is the news the operator must not miss.
    run.showLineOk = !failureReported;
    run.answer = [&] {
        const auto elapsed = static_cast<std::uint16_t>(WholeSeconds() - mark);
        if (ReadGraphSource() == SOURCE_RAW) {
            PlotRAWValues();
        } else {
            PlotNORMValues(arrayNORM);
        }
        if (elapsed >= interval) {
            ++taken;
            if (AppendRecorderSample(recfile_name)) {
                ++written;
            } else {
                ReportWriteFailure(failureReported);
            }
            SetCtrlVal(panelPopUp, POPUP_NUMSampleCount, static_cast<int>(written));
            mark = WholeSeconds();
        }
    };
    run.lost = [](int lost) { SetCtrlVal(panelPopUp, POPUP_NUMLostCount, lost); };
    run.done = [&] { return taken >= samples; };
    RunLivePump(run);
    EndLiveRun();
    SetLocked(&LockedControl::enabledAtEnd, 0);
    ShowRecorderState(false);
    recordingActive = outerRun;
    return 0;
}

int CC_BTNStopRecord(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_COMMIT) {
        stop_flag = 1;
        SetLocked(&LockedControl::enabledByStop, 0);
        HoldPortSelector(HELD_BY_RECORDING, false);
    }
    return 0;
}

} // namespace mx12
