#include "recorder/rec_settings.h"

#include <cstdint>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit.h"
#include "state/globals.h"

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

} // namespace mx12
