// The toolkit calls for strip charts and XY graphs: checks and lookups. The
// charts themselves are ChartPlot (charts.cpp).
#include "platform/charts.h"
#include "platform/color.h"
#include "platform/toolkit_private.h"
#include "platform/toolkit_qt.h"

#include <cmath>

namespace toolkit {

// Gives the control's widget as a ChartPlot only when the control's kind is marked as a chart, and
// null for any other control, so every caller must test the result before using it.
ChartPlot* ChartOf(const Control& c) {
    return c.kind->chart ? static_cast<ChartPlot*>(c.widget.data()) : nullptr;
}

namespace {

// Which charts a lookup accepts: AnyChart takes strip charts and graphs alike, and the other two
// take only their own kind.
enum class Want { AnyChart, StripChart, Graph };

// The chart behind a control, or the error to return.
struct ChartLookup {
    ChartPlot* chart{nullptr};
    int error{0};
};

// Error codes from Find are passed through unchanged. A control that is not a chart, or is the
// wrong kind, gives TK_ERR_BAD_ATTRIBUTE; for example, a Graph lookup on a strip chart fails
// because isStripChart() is true.
ChartLookup FindChart(int panel, int control, Want want) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return {nullptr, l.error};
    }
    ChartPlot* chart = ChartOf(*l.control);
    if (chart == nullptr || (want == Want::StripChart && !chart->isStripChart()) ||
        (want == Want::Graph && chart->isStripChart())) {
        return {nullptr, TK_ERR_BAD_ATTRIBUTE};
    }
    return {chart, 0};
}

} // namespace
} // namespace toolkit

using namespace toolkit;

int PlotStripChart(int panel, int control, const double* values, int count) {
    const ChartLookup l = FindChart(panel, control, Want::StripChart);
    if (l.error != 0) {
        return l.error;
    }
    // A count of 0 with null values is accepted and still reaches plotStrip, but a negative count,
    // or a positive count with null values, is refused.
    if (count < 0 || (values == nullptr && count > 0)) {
        return TK_ERR_GENERAL;
    }
    l.chart->plotStrip(values, count);
    return 0;
}

int ClearStripChart(int panel, int control) {
    const ChartLookup l = FindChart(panel, control, Want::StripChart);
    if (l.error != 0) {
        return l.error;
    }
    l.chart->clearStrip();
    return 0;
}

int SetTraceAttribute(int panel, int control, int trace, TraceAttr attr, int value) {
    const ChartLookup l = FindChart(panel, control, Want::StripChart);
    if (l.error != 0) {
        return l.error;
    }
    // ok stays false unless a case sets it, so the Name attribute given through this numeric
    // overload returns TK_ERR_GENERAL.
    bool ok = false;
    switch (attr) {
    case TraceAttr::Color:
        // The && stops at an invalid colour, so setTraceColor is never called with it.
        ok = ValidRgb(value) && l.chart->setTraceColor(trace, value);
        break;
    case TraceAttr::Visible:
        ok = l.chart->setTraceVisible(trace, value != 0);
        break;
    case TraceAttr::LineStyle:
        // The value must lie between the integer values of Solid and Thick, inclusive, and is
        // checked before it is cast to TraceStyle.
        ok = value >= static_cast<int>(TraceStyle::Solid) &&
             value <= static_cast<int>(TraceStyle::Thick) &&
             l.chart->setTraceStyle(trace, static_cast<TraceStyle>(value));
        break;
    case TraceAttr::Name:
        break; // a text
    }
    return ok ? 0 : TK_ERR_GENERAL;
}

int SetTraceAttribute(int panel, int control, int trace, TraceAttr attr, const char* text) {
    const ChartLookup l = FindChart(panel, control, Want::StripChart);
    if (l.error != 0) {
        return l.error;
    }
    // Only Name is taken here; any other attribute, a null text, or a refusal from setTraceName
    // gives TK_ERR_GENERAL.
    const bool ok =
        attr == TraceAttr::Name && text != nullptr && l.chart->setTraceName(trace, text);
    return ok ? 0 : TK_ERR_GENERAL;
}

int SetAxisScalingMode(int panel, int control, Axis axis, ScaleMode mode, double min, double max) {
    const ChartLookup l = FindChart(panel, control, Want::AnyChart);
    if (l.error != 0) {
        return l.error;
    }
    // The bounds are checked only in Manual mode. For example, min 5 with max 5, or a NaN bound,
    // is refused, while other modes pass min and max on unchecked.
    if (mode == ScaleMode::Manual && !(std::isfinite(min) && std::isfinite(max) && min < max)) {
        return TK_ERR_GENERAL;
    }
    l.chart->setAxisScaling(axis, mode, min, max);
    return 0;
}

int ResetChartView(int panel, int control) {
    const ChartLookup l = FindChart(panel, control, Want::AnyChart);
    if (l.error != 0) {
        return l.error;
    }
    l.chart->resetView();
    return 0;
}

// Both controls are looked up on the same panel, and an error from either lookup is returned
// before anything is linked.
int LinkChartXAxes(int panel, int control, int other) {
    const ChartLookup a = FindChart(panel, control, Want::AnyChart);
    if (a.error != 0) {
        return a.error;
    }
    const ChartLookup b = FindChart(panel, other, Want::AnyChart);
    if (b.error != 0) {
        return b.error;
    }
    // The same control given twice resolves to the same chart, and a chart cannot be linked to
    // itself.
    if (a.chart == b.chart) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    // The link is made in both directions, so each chart follows the other's X axis.
    a.chart->followX(b.chart);
    b.chart->followX(a.chart);
    return 0;
}

int GetAxisScalingMode(int panel, int control, Axis axis, ScaleMode& mode, double& min,
                       double& max) {
    const ChartLookup l = FindChart(panel, control, Want::AnyChart);
    if (l.error != 0) {
        return l.error;
    }
    // The out-parameters are written only on success; when the lookup fails they keep the caller's
    // values.
    l.chart->axisScaling(axis, mode, min, max);
    return 0;
}

int PlotXY(int panel, int control, const std::uint16_t* x, const std::uint16_t* y, int count,
           PlotStyle style, int color) {
    const ChartLookup l = FindChart(panel, control, Want::Graph);
    if (l.error != 0) {
        return l.error;
    }
    // At least one point is required here, unlike the strip chart, which accepts a count of 0.
    if (count < 1 || x == nullptr || y == nullptr || !ValidRgb(color)) {
        return TK_ERR_GENERAL;
    }
    // plotXY's return value goes straight back to the caller.
    return l.chart->plotXY(x, y, count, style, color);
}

int PlotXY(int panel, int control, const double* x, const double* y, int count, PlotStyle style,
           int color) {
    const ChartLookup l = FindChart(panel, control, Want::Graph);
    if (l.error != 0) {
        return l.error;
    }
    if (count < 1 || x == nullptr || y == nullptr || !ValidRgb(color)) {
        return TK_ERR_GENERAL;
    }
    return l.chart->plotXY(x, y, count, style, color);
}

int DeleteGraphPlot(int panel, int control, int plotHandle) {
    const ChartLookup l = FindChart(panel, control, Want::Graph);
    if (l.error != 0) {
        return l.error;
    }
    // A handle that deletePlot rejects gives TK_ERR_GENERAL.
    return l.chart->deletePlot(plotHandle) ? 0 : TK_ERR_GENERAL;
}

int SetPlotAttribute(int panel, int control, int plotHandle, PlotAttr attr, const char* text) {
    const ChartLookup l = FindChart(panel, control, Want::Graph);
    if (l.error != 0) {
        return l.error;
    }
    const bool ok =
        attr == PlotAttr::Name && text != nullptr && l.chart->setPlotName(plotHandle, text);
    return ok ? 0 : TK_ERR_GENERAL;
}

int GetNumGraphPlots(int panel, int control, int& count) {
    const ChartLookup l = FindChart(panel, control, Want::Graph);
    if (l.error != 0) {
        return l.error;
    }
    // count is written only when the lookup succeeds.
    count = l.chart->plotCount();
    return 0;
}

// --- toolkit_qt.h -----------------------------------------------------------------------

QCustomPlot* ChartWidget(int panel, int control) {
    // FindControl is used instead of FindChart, so any chart kind is accepted, and a missing
    // control or a non-chart control both give null with no error code.
    const Control* c = FindControl(panel, control);
    return c != nullptr ? ChartOf(*c) : nullptr;
}

QCPGraph* StripChartTrace(int panel, int control, int trace) {
    const ChartLookup l = FindChart(panel, control, Want::StripChart);
    // A failed lookup gives null, and the error code is discarded.
    return l.chart != nullptr ? l.chart->traceGraph(trace) : nullptr;
}

QCPCurve* GraphPlotCurve(int panel, int control, int plotHandle) {
    const ChartLookup l = FindChart(panel, control, Want::Graph);
    return l.chart != nullptr ? l.chart->curve(plotHandle) : nullptr;
}

QString ChartReadout(int panel, int control) {
    const ChartLookup l = FindChart(panel, control, Want::AnyChart);
    // A failed lookup gives an empty QString rather than an error code.
    return l.chart != nullptr ? l.chart->readout() : QString();
}
