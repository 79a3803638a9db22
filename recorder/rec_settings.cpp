#include "recorder/rec_settings.h"

#include <cstdint>
#include <cstring>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit.h"
#include "window/file_dirs.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/status.h"

namespace mx12 {

void CalcRecTime() {
    int interval = 0;
    int samples = 0;
    GetCtrlVal(panelPopUp, POPUP_NEDITRecTime, interval);
    GetCtrlVal(panelPopUp, POPUP_NEDITRecSamples, samples);
    SetCtrlVal(panelPopUp, POPUP_NUMSampleCount, 0);

    // 65535 x 65535 fits in 32 unsigned bits.
    const std::uint32_t total =
        std::uint32_t{static_cast<std::uint16_t>(interval)} * static_cast<std::uint16_t>(samples);
    const std::uint32_t days = total / 86400;
    std::uint32_t rest = total - 86400 * days;
    const std::uint32_t hours = rest / 3600;
    rest -= 3600 * hours;
    const std::uint32_t minutes = rest / 60;
    const std::uint32_t seconds = rest - 60 * minutes;
    SetCtrlVal(panelPopUp, POPUP_NUMRecDays, static_cast<int>(days));
    SetCtrlVal(panelPopUp, POPUP_NUMRecHours, static_cast<int>(hours));
    SetCtrlVal(panelPopUp, POPUP_NUMRecMinutes, static_cast<int>(minutes));
    SetCtrlVal(panelPopUp, POPUP_NUMRecSeconds, static_cast<int>(seconds));
}

int CC_NEDITRecTime(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_COMMIT) {
        CalcRecTime();
    }
    return 0;
}

int CC_NEDITRecSamples(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_COMMIT) {
        CalcRecTime();
    }
    return 0;
}

int CC_RecordFileNameBtn(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    FileSelectOptions options{FileDir(FileKind::Recorder), "KVorRecord.dat", "*.dat",
                              "K-VOR-Series Recorder-File:"};
    options.confirmReplace = true;
    // Room for far longer paths than recfile_name takes, so that one too
    // long is refused with a word instead of being cut; the dialog fails only
    // for a path longer still.
    char chosen[4096];
    const int result = FileSelectPopup(options, chosen, sizeof chosen);
    if (result == VAL_NO_FILE_SELECTED) {
        return 0;
    }
    if (result < 0 || strnlen(chosen, sizeof chosen) >= sizeof recfile_name) {
        SetStatusLine("Path too long for the recorder file: not taken");
        return 0;
    }
    CopyBounded(recfile_name, chosen);
    RememberFileDir(FileKind::Recorder, recfile_name);
    if (result == VAL_EXISTING_FILE_SELECTED) {
        CVI_DeleteFile(recfile_name); // a failure is of no consequence here
    }
    SetCtrlVal(panelPopUp, POPUP_STRRecFile, recfile_name);
    return 0;
}

} // namespace mx12
