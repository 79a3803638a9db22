#include "rarer/data_view.h"

#include "KVORMX12TRGVV11x.h"
#include "link/blocks.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/toolkit.h"
#include "platform/utility.h"
#include "rarer/graph_source.h"
#include "rarer/package.h"
#include "rarer/strip_chart.h"
#include "window/locks.h"
#include "state/para_record.h"
#include "state/status.h"
#include "window/window_state.h"

namespace mx12 {

// The data curve is drawn thick with a dot per sample, so it stands out from
// the thin guide lines; maximum and minimum lie above and below it, the
// marker steps up where the level stays flat.
const CurveLook kDataCurves[DATA_CURVES] = {
    {"Maximum", PlotStyle::ThinLine, 0x000000},  {"Minimum", PlotStyle::ThinLine, 0x000000},
    {"Marker", PlotStyle::DashedLine, 0x0000FF}, {"Data", PlotStyle::DataCurve, -1},
    {"Level", PlotStyle::DashedLine, 0x0000FF},
};

namespace {

// Controls that would start another exchange in the view's event
// processing, while the receive callback is removed (a second view, a live
// run, a recording), and the stop buttons, which would undim them.
constexpr PanelControl kViewLocked[] = {
    {&panelHandle, PANEL_BTNData},        {&panelHandle, PANEL_BTNRun},
    {&panelHandle, PANEL_RNGGraphSource}, {&panelPopUp, POPUP_BTNStartRecord},
    {&panelHandle, PANEL_BTNStop},        {&panelPopUp, POPUP_BTNStopRecord},
};

void Show(int control, int visible) {
    SetCtrlAttribute(panelHandle, control, CtrlAttr::Visible, visible);
}

} // namespace

int CC_BTNData(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    // Without a port nothing starts: no request, no wait, no dimmed controls.
    if (!PortReady()) {
        return 0;
    }
    ControlLock lock(kViewLocked);
    // The port stays the one the blocks are asked on.
    PortSelectorHold portHeld(HELD_BY_DATA_VIEW);
    Show(PANEL_STRIPRaw, 0);
    Show(PANEL_STRIPNorm, 0);
    Show(PANEL_GRAPHData, 1);

    const int source = ReadGraphSource();
    const auto showLiveValues = [] {
        // Before any live answer was decoded the live values are zeros,
        // which must not reach PARA_A's fields (a Send would store them).
        if (liveValuesDecoded) {
            SetPanelDATA();
        } else {
            ShowLiveValues();
        }
    };
    if (FetchPackageView(source, showLiveValues) == PackageResult::Fetched) {
        const PackageArrays arrays = PackageArraysOf(source);
        PlotDATACurve(source, arrays.marker, arrays.data, upArray, loArray, refArray);
    }
    return 0;
}

void PlotDATACurve(int source, const std::uint16_t* marker, const std::uint16_t* data,
                   const std::uint16_t* maximum, const std::uint16_t* minimum,
                   const std::uint16_t* level) {
    Show(PANEL_STRIPRaw, 0);
    Show(PANEL_STRIPNorm, 0);
    SetAxisScalingMode(panelHandle, PANEL_GRAPHData, Axis::X, ScaleMode::Manual, 1.0, 128.0);
    DeleteGraphPlot(panelHandle, PANEL_GRAPHData, -1);
    SetCtrlAttribute(panelHandle, PANEL_GRAPHData, CtrlAttr::Caption, QuantityText(source));
    SetAxisScalingMode(panelHandle, PANEL_GRAPHData, Axis::Y, ScaleMode::Manual, 0.0, 1024.0);

    const GraphSource* s = FindGraphSource(source);
    const bool hasPackage = s != nullptr && s->packageModes != 0;
    const std::uint16_t* curves[DATA_CURVES] = {maximum, minimum, marker, data, level};
    for (int i = 0; i < DATA_CURVES; ++i) {
        int color = kDataCurves[i].color;
        if (color < 0) {
            if (!hasPackage) {
                continue;
            }
            color = s->channel == SourceChannel::B ? COLOR_LIVE_B : COLOR_LIVE_A;
        }
        const int plot = PlotXY(panelHandle, PANEL_GRAPHData, xArray, curves[i], PACKAGE_SAMPLES,
                                kDataCurves[i].style, color);
        SetPlotAttribute(panelHandle, PANEL_GRAPHData, plot, PlotAttr::Name, kDataCurves[i].name);
    }
}

} // namespace mx12
