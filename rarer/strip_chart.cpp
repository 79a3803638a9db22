/*
 * Turns each decoded live answer into one new sample of a strip-chart history, plots it and
 * refreshes the main panel's value displays. PlotRAWValues and PlotNORMValues each shift their
 * history back by one sample, call DecodeLiveValues, write the newest sample into the freed last
 * slots and replot. Both end in SetPanelDATA, which updates the PARA_A fields by hwmode and then
 * calls ShowLiveValues. NameChartLines sets trace counts and looks before the first answer, and
 * every plot sets them again. upTHR, loTHR, valREF and valNORM keep the last derived values
 * between calls.
 */
#include "rarer/strip_chart.h"

#include <cstring>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit.h"
#include "rarer/graph_source.h"
#include "rarer/histories.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/para_record.h"

namespace mx12 {

int upTHR, loTHR;
std::uint16_t valREF;
int valNORM;

// Maximum, minimum and live value share red for a channel A source, so they
// are told apart by their line style.
const TraceLook kNormTraces[NORM_TRACES] = {
    {"Upper band edge", 0x008000, TraceStyle::Solid},
    {"Lower band edge", 0x008000, TraceStyle::Solid},
    {"Reference", 0x000000, TraceStyle::Solid},
    {"Maximum", 0xFF0000, TraceStyle::Dash},
    {"Minimum", 0xFF0000, TraceStyle::Dot},
    {"Live value", -1, TraceStyle::Thick},
};
const TraceLook kRawTraces[RAW_TRACES] = {
    {"Channel A", 0x0000FF, TraceStyle::Solid},
    {"Channel B", 0x00FF00, TraceStyle::Solid},
};

namespace {

// PrepareChart sets this as the number of points each chart shows across its width, on every plot.
constexpr int POINTS_PER_SCREEN = 101;
constexpr int BAND_TOP = 1024; // the normalised chart's scale
constexpr int BAND_BOTTOM = 1;

// The value displays on PANEL, in the order they are refreshed.
struct ValueDisplay {
    int control;
    int (*value)();
};
constexpr ValueDisplay kDisplays[] = {
    {PANEL_NUMvalNORMA, [] { return valNORMA; }},
    {PANEL_NUMvalNORMB, [] { return valNORMB; }},
    {PANEL_NUMadcCHA, [] { return int{adcCHA}; }},
    {PANEL_NUMadcCHB, [] { return int{adcCHB}; }},
    {PANEL_NUMAmax, [] { return int{Amax}; }},
    {PANEL_NUMBmax, [] { return int{Bmax}; }},
    {PANEL_NUMMAXvalA, [] { return int{MAXvalA}; }},
    {PANEL_NUMMINvalA, [] { return int{MINvalA}; }},
    {PANEL_NUMMAXvalB, [] { return int{MAXvalB}; }},
    {PANEL_NUMMINvalB, [] { return int{MINvalB}; }},
    {PANEL_NUMtolval, [] { return int{tolval}; }},
};

// The input indicators by the value of `inputs`: bit 0 and bit 8. Values not
// listed leave both indicators as they are.
struct InputState {
    std::uint16_t inputs;
    int bit0, bit8;
};
constexpr InputState kInputStates[] = {
    {0x0000, 0, 0}, {0x0001, 1, 0}, {0x0100, 0, 1}, {0x0101, 1, 1}};

void SetTraceColor(int control, int trace, int color) {
    SetTraceAttribute(panelHandle, control, trace, TraceAttr::Color, color);
}

// Gives traces 1 to count of a chart their colour, line style and legend
// name; a trace whose colour the graph source decides keeps its colour.
void ApplyTraceLooks(int control, const TraceLook* looks, int count) {
    // Charts number their traces from 1, so look i is applied to trace i + 1.
    for (int i = 0; i < count; ++i) {
        if (looks[i].color >= 0) {
            SetTraceColor(control, i + 1, looks[i].color);
        }
        SetTraceAttribute(panelHandle, control, i + 1, TraceAttr::LineStyle,
                          static_cast<int>(looks[i].style));
        SetTraceAttribute(panelHandle, control, i + 1, TraceAttr::Name, looks[i].name);
    }
}

void PrepareChart(int control, int traces) {
    SetCtrlAttribute(panelHandle, control, CtrlAttr::PointsPerScreen, POINTS_PER_SCREEN);
    SetCtrlAttribute(panelHandle, control, CtrlAttr::NumTraces, traces);
}

} // namespace

int ReadGraphSource() {
    int source = 0;
    GetCtrlVal(panelHandle, PANEL_RNGGraphSource, source);
    return source;
}

// memmove allows overlap, which Shift relies on when k is 0 and source and destination are the
// same array.
int Copy1D(const double* source, int n, double* destination) {
    if (n < 1) {
        return -20003;
    }
    std::memmove(destination, source, sizeof(double) * static_cast<std::size_t>(n));
    return 0;
}

int Shift(const double* source, int n, int k, double* destination) {
    if (n < 1) {
        return -20003;
    }
    // Both directions are checked: with n = 600 and k = -6 the shift proceeds, and six zeros enter
    // at the end.
    if (k >= n || -k >= n) {
        return -20102;
    }
    if (k == 0) {
        return Copy1D(source, n, destination);
    }
    // For k > 0 the copy runs backwards from the end and for k < 0 it runs forwards. Either way,
    // an in-place shift reads each element before overwriting it.
    if (k > 0) {
        for (int i = n - k - 1; i >= 0; --i) {
            destination[i + k] = source[i];
        }
        for (int i = 0; i < k; ++i) {
            destination[i] = 0.0;
        }
    } else {
        for (int i = 0; i < n + k; ++i) {
            destination[i] = source[i - k];
        }
        for (int i = n + k; i < n; ++i) {
            destination[i] = 0.0;
        }
    }
    return 0;
}

void NameChartLines() {
    PrepareChart(PANEL_STRIPNorm, NORM_TRACES);
    ApplyTraceLooks(PANEL_STRIPNorm, kNormTraces, NORM_TRACES);
    SetTraceColor(PANEL_STRIPNorm, NORM_TRACES, COLOR_LIVE_A);
    PrepareChart(PANEL_STRIPRaw, RAW_TRACES);
    ApplyTraceLooks(PANEL_STRIPRaw, kRawTraces, RAW_TRACES);
}

void PlotRAWValues() {
    // Each sample is one (A, B) pair, so shifting by -RAW_TRACES drops the oldest pair and leaves
    // the last pair zero.
    Shift(arrayRAW, RAW_LEN, -RAW_TRACES, arrayRAW);
    DecodeLiveValues();
    PrepareChart(PANEL_STRIPRaw, RAW_TRACES);
    // Only the raw source puts its values on the chart; the others push zeros.
    if (ReadGraphSource() == SOURCE_RAW) {
        arrayRAW[RAW_LEN - 2] = adcCHA;
        arrayRAW[RAW_LEN - 1] = adcCHB;
        ApplyTraceLooks(PANEL_STRIPRaw, kRawTraces, RAW_TRACES);
    }
    PlotStripChart(panelHandle, PANEL_STRIPRaw, arrayRAW, RAW_LEN);
    SetPanelDATA();
}

void PlotNORMValues(double* history) {
    // Each sample is NORM_TRACES doubles in kNormTraces order, so this drops the oldest sample and
    // zeroes the last six slots.
    Shift(history, NORM_LEN, -NORM_TRACES, history);
    DecodeLiveValues();

    const GraphSource* source = FindGraphSource(ReadGraphSource());
    const SourceChannel channel = source != nullptr ? source->channel : SourceChannel::None;
    // Channel A's band comes with the answer, channel B's from its parameter
    // variables; a source of neither channel draws no band.
    struct Band {
        int reference, tolerance, maximum, minimum;
    } band{};
    if (channel == SourceChannel::A) {
        band = {reference, tolerance, MAXvalA, MINvalA};
        SetTraceColor(PANEL_STRIPNorm, 6, COLOR_LIVE_A);
    } else if (channel == SourceChannel::B) {
        // tolB is cut to 16 bits before it widens the band.
        band = {refB, static_cast<std::uint16_t>(tolB), MAXvalB, MINvalB};
        SetTraceColor(PANEL_STRIPNorm, 6, COLOR_LIVE_B);
    }
    // For a source of neither channel the band stays all zero, so the edges come out as upTHR 0
    // and loTHR 1 after the clamp below.
    upTHR = band.reference + band.tolerance;
    loTHR = band.reference - band.tolerance;
    valREF = static_cast<std::uint16_t>(band.reference);
    // When the source has no liveValue reader, valNORM keeps the value of the previous plot.
    if (source != nullptr && source->liveValue != nullptr) {
        valNORM = source->liveValue();
    }
    // Example: reference 1000 and tolerance 50 give upTHR 1050, which is drawn at 1024. Reference
    // 30 with tolerance 50 gives loTHR -20, drawn at 1. valREF is not clamped.
    if (upTHR > BAND_TOP) {
        upTHR = BAND_TOP;
    }
    if (loTHR < BAND_BOTTOM) {
        loTHR = BAND_BOTTOM;
    }

    // newest points at the six slots the shift just zeroed, and they are written in trace order.
    double* newest = history + NORM_LEN - NORM_TRACES;
    newest[0] = upTHR;
    newest[1] = loTHR;
    newest[2] = valREF;
    newest[3] = band.maximum;
    newest[4] = band.minimum;
    newest[5] = valNORM;

    PrepareChart(PANEL_STRIPNorm, NORM_TRACES);
    // The live trace's look has colour -1, so the channel colour set above survives this call.
    ApplyTraceLooks(PANEL_STRIPNorm, kNormTraces, NORM_TRACES);
    PlotStripChart(panelHandle, PANEL_STRIPNorm, history, NORM_LEN);
    SetPanelDATA();
}

void SetPanelDATA() {
    const HwModeRule* rule = FindHwModeRule(hwmode);
    // Tolerance and reference reach PARA_A only when the hwmode rule marks them as coming from the
    // controller. An hwmode without a rule updates neither field.
    if (rule != nullptr && rule->tolFromController) {
        SetCtrlVal(panelPARA_A, PARA_A_TOL, tolerance);
    }
    if (rule != nullptr && rule->refFromController) {
        int shown = 0;
        GetCtrlVal(panelPARA_A, PARA_A_REF, shown);
        // The shown reference is compared as a 16-bit value, and the field is written only when it
        // differs.
        if (static_cast<std::uint16_t>(shown) != reference) {
            SetCtrlVal(panelPARA_A, PARA_A_REF, reference);
        }
    }
    ShowLiveValues();
}

void ShowLiveValues() {
    for (const ValueDisplay& d : kDisplays) {
        SetCtrlVal(panelHandle, d.control, d.value());
    }
    for (const InputState& s : kInputStates) {
        // The listed input words are distinct, so at most one entry matches and the two LEDs are
        // written once at most.
        if (s.inputs == inputs) {
            SetCtrlVal(panelHandle, PANEL_LEDInput0, s.bit0);
            SetCtrlVal(panelHandle, PANEL_LEDInput8, s.bit8);
        }
    }
}

} // namespace mx12
