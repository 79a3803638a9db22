#include "recorder/rec_view.h"

#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit.h"
#include "rarer/strip_chart.h"
#include "recorder/rec_view_file.h"
#include "window/file_dirs.h"
#include "state/globals.h"

namespace mx12 {

int panelRecView = 0;

namespace {

enum XAxisChoice : int { X_SAMPLE = 1, X_TIME = 2 };

// Each column: the graph it is drawn on, its name in the legend, its colour.
struct ColumnLook {
    int graph;
    const char* name;
    int color;
};
// Each channel in its colour on the main window's live chart.
constexpr ColumnLook kColumns[REC_COLUMNS] = {
    {RECVIEW_GRAPHViewNorm, "NORM A", COLOR_LIVE_A},
    {RECVIEW_GRAPHViewNorm, "NORM B", COLOR_LIVE_B},
    {RECVIEW_GRAPHViewAdc, "ADC A", COLOR_LIVE_A},
    {RECVIEW_GRAPHViewAdc, "ADC B", COLOR_LIVE_B},
};
struct GraphRange {
    int graph;
    double top;
};
constexpr GraphRange kGraphs[] = {{RECVIEW_GRAPHViewNorm, 1024}, {RECVIEW_GRAPHViewAdc, 4095}};

// The recording shown, kept for switching the X axis.
Recording shown;

void Draw(int xAxis) {
    const bool time = xAxis == X_TIME && shown.interval > 0;
    const std::size_t count = shown.samples();
    // Sample i + 1 is taken about i + 1 intervals after the start.
    std::vector<double> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = static_cast<double>(i + 1) * (time ? shown.interval : 1);
    }
    const double last = count > 1 ? x.back() : (time ? 2.0 * shown.interval : 2.0);
    for (const GraphRange& g : kGraphs) {
        DeleteGraphPlot(panelRecView, g.graph, -1);
        SetCtrlAttribute(panelRecView, g.graph, CtrlAttr::XName, time ? "Time [s]" : "Sample");
        SetAxisScalingMode(panelRecView, g.graph, Axis::X, ScaleMode::Manual,
                           time ? shown.interval : 1.0, last);
        SetAxisScalingMode(panelRecView, g.graph, Axis::Y, ScaleMode::Manual, 0, g.top);
    }
    if (count == 0) {
        return;
    }
    for (int c = 0; c < REC_COLUMNS; ++c) {
        const ColumnLook& look = kColumns[c];
        const int plot = PlotXY(panelRecView, look.graph, x.data(), shown.columns[c].data(),
                                static_cast<int>(count), PlotStyle::ThinLine, look.color);
        if (plot > 0) {
            SetPlotAttribute(panelRecView, look.graph, plot, PlotAttr::Name, look.name);
        }
    }
}

} // namespace

void SetUpRecordingViewer() {
    // Both graphs run along the same samples: zoomed or panned, they stay
    // one above the other.
    LinkChartXAxes(panelRecView, RECVIEW_GRAPHViewNorm, RECVIEW_GRAPHViewAdc);
}

bool OpenRecording(const char* path) {
    Recording read;
    std::string error;
    if (!ReadRecording(path, read, error)) {
        // Said in the viewer, where the operator looks for the recording.
        const std::string text = "Cannot open recording " + std::string(path) + ": " + error;
        SetCtrlVal(panelRecView, RECVIEW_STATUS, text.c_str());
        DisplayPanel(panelRecView);
        return false;
    }
    SetCtrlVal(panelRecView, RECVIEW_STATUS, "");
    shown = std::move(read);
    // The whole path, however long.
    const std::string description = std::string(path) + "  (" + std::to_string(shown.samples()) +
                                    " samples, interval " + std::to_string(shown.interval) + " s)";
    SetCtrlVal(panelRecView, RECVIEW_STRViewFile, description.c_str());
    // Time means nothing when the samples were taken as fast as they came.
    if (shown.interval == 0) {
        SetCtrlVal(panelRecView, RECVIEW_RNGViewX, X_SAMPLE);
    }
    SetCtrlAttribute(panelRecView, RECVIEW_RNGViewX, CtrlAttr::Dimmed, shown.interval == 0 ? 1 : 0);
    int xAxis = X_SAMPLE;
    GetCtrlVal(panelRecView, RECVIEW_RNGViewX, xAxis);
    Draw(xAxis);
    DisplayPanel(panelRecView);
    return true;
}

int CC_BTNOpenRecording(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    FileSelectOptions options{FileDir(FileKind::Recorder), "KVorRecord.dat", "*.dat",
                              "K-VOR-MX12 Open Recording"};
    options.button = FileButton::Load;
    char chosen[4096];
    if (FileSelectPopup(options, chosen, sizeof chosen) > 0 && OpenRecording(chosen)) {
        RememberFileDir(FileKind::Recorder, chosen);
    }
    return 0;
}

int CC_RNGViewX(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_COMMIT) {
        int xAxis = X_SAMPLE;
        GetCtrlVal(panelRecView, RECVIEW_RNGViewX, xAxis);
        Draw(xAxis);
    }
    return 0;
}

int CC_RECVIEW(int /*panel*/, int event, void* /*callbackData*/) {
    if (event == EVENT_CLOSE) {
        HidePanel(panelRecView);
    }
    return 0;
}

} // namespace mx12
