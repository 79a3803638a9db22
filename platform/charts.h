// Strip charts and XY graphs on QCustomPlot (private to platform/).
#pragma once

#include "platform/layout.h"
#include "platform/toolkit.h"

#include <QTimer>
#include <qcustomplot.h>

#include <map>
#include <vector>

// A strip chart's trace, drawn by ChartPlot itself straight onto the widget.
class TraceGraph : public QCPGraph {
  public:
    using QCPGraph::QCPGraph;
    // Draws the trace, clipped to its axis rect, as QCustomPlot's own layer
    // drawing would.
    void drawOn(QCPPainter* painter) {
        if (!visible()) {
            return;
        }
        painter->save();
        painter->setClipRect(clipRect().translated(0, -1));
        applyDefaultAntialiasingHint(painter);
        draw(painter);
        painter->restore();
    }
};

// One chart control. A strip chart keeps, per trace, the points on screen
// (oldest first, at most PointsPerScreen) and writes them into its QCPGraph in
// place, so new data costs no allocation. New values are only copied when
// handed over and reach the traces when they are next used: at the redraw, or
// when a trace is looked at. An XY graph holds curves by handle.
class ChartPlot : public QCustomPlot {
  public:
    ChartPlot(QWidget* parent, const layout::Control& entry);

    bool isStripChart() const { return strip_; }

    // --- strip charts ---
    int traceCount() const { return static_cast<int>(traces_.size()); }
    bool setTraceCount(int count);
    int pointsPerScreen() const { return pointsPerScreen_; }
    bool setPointsPerScreen(int points);
    void plotStrip(const double* values, int count);
    void clearStrip();
    bool setTraceColor(int trace, int rgb);
    bool setTraceVisible(int trace, bool visible);
    bool setTraceStyle(int trace, TraceStyle style);
    QCPGraph* traceGraph(int trace); // with the values handed over so far

    // --- XY graphs ---
    int plotXY(const std::uint16_t* x, const std::uint16_t* y, int count, PlotStyle style, int rgb);
    bool deletePlot(int handle); // -1: all
    int plotCount() const { return static_cast<int>(curves_.size()); }
    QCPCurve* curve(int handle) const;

    // --- both ---
    void setAxisScaling(Axis axis, ScaleMode mode, double min, double max);
    void axisScaling(Axis axis, ScaleMode& mode, double& min, double& max) const;
    void setTitle(const QString& title);
    QString title() const;
    void setAxisName(Axis axis, const QString& name);
    QString axisName(Axis axis) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Trace {
        TraceGraph* graph{nullptr};
        std::vector<double> points; // on screen, oldest first
        int color{0};
        TraceStyle style{TraceStyle::Solid};
    };

    QCPAxis* axis(Axis a) const { return a == Axis::X ? xAxis : yAxis; }
    void addTrace();
    static QPen TracePen(const Trace& trace);
    Trace* findTrace(int trace); // from 1; null when there is no such trace
    void setTracePen(Trace& trace, int rgb, TraceStyle style);
    void writeTrace(Trace& trace);
    void takeValues(const double* values, int count);
    void takePending();
    void queueReplot(bool full);
    void runQueuedReplot();
    QRect tracesArea() const;
    QRect tracesBounds() const;

    bool strip_;
    int pointsPerScreen_{100};
    std::vector<Trace> traces_;
    std::vector<double> pending_; // values handed over, not yet in the traces
    bool havePending_{false};
    std::map<int, QCPCurve*> curves_;
    int nextCurve_{1};
    ScaleMode scale_[2]{ScaleMode::Manual, ScaleMode::Manual};
    QCPTextElement* title_{nullptr};
    QCPLayer* tracesLayer_{nullptr};
    QTimer replotTimer_;
    bool fullReplotPending_{true};
    QPixmap backdrop_; // strip charts: everything but the traces
    bool backdropStale_{true};
    QRect lastTracesBounds_; // where the traces were last drawn
};
