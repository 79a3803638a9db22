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
//
// What the operator does with a chart (chart_tools.cpp): the legend of the
// named lines, the read-out under the pointer, wheel zoom, drag pan,
// double-click back to the ranges set, and the context menu that saves an
// image or the values shown.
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
    bool setTraceName(int trace, const char* name); // UTF-8
    QCPGraph* traceGraph(int trace);                // with the values handed over so far

    // --- XY graphs ---
    int plotXY(const std::uint16_t* x, const std::uint16_t* y, int count, PlotStyle style, int rgb);
    int plotXY(const double* x, const double* y, int count, PlotStyle style, int rgb);
    bool deletePlot(int handle);                    // -1: all
    bool setPlotName(int handle, const char* name); // UTF-8
    int plotCount() const { return static_cast<int>(curves_.size()); }
    QCPCurve* curve(int handle) const;

    // --- both ---
    void setAxisScaling(Axis axis, ScaleMode mode, double min, double max);
    void axisScaling(Axis axis, ScaleMode& mode, double& min, double& max) const;
    void setTitle(const QString& title);
    QString title() const;
    void setAxisName(Axis axis, const QString& name);
    QString axisName(Axis axis) const;
    // Back to the ranges set by the program (the operator's zoom and pan undone).
    void resetView();
    // From now on this chart's X range follows the other's whenever that one
    // changes.
    void followX(ChartPlot* other);

    // The file the context menu's "Save image..." and "Save data..." write:
    // a PNG, or a PDF for a name ending in .pdf; the values of the visible
    // lines at the X positions within the visible X range, as CSV lines
    // ending in CR LF under a header naming the columns. False with the
    // reason when the file cannot be written; it then keeps what it held.
    bool saveImage(const QString& path, QString& reason);
    bool saveData(const QString& path, QString& reason);
    QByteArray dataCsv();
    QString readout() const { return readoutText_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct Trace {
        TraceGraph* graph{nullptr};
        std::vector<double> points; // on screen, oldest first
        int color{0};
        TraceStyle style{TraceStyle::Solid};
    };

    QCPAxis* axis(Axis a) const { return a == Axis::X ? xAxis : yAxis; }
    int plotXY(const QVector<double>& keys, const QVector<double>& values, PlotStyle style,
               int rgb);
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

    // chart_tools.cpp
    std::vector<QCPAbstractPlottable*> lines() const; // traces or curves, in order
    void rebuildLegend();
    bool zoomed(Axis a) const;
    void zoomAt(QPointF pixel, double factor);
    void updateReadout();
    void drawReadout(QPainter* painter) const;
    void askAndSaveImage();
    void askAndSaveData();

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
    // While samples stream in under a resting pointer, the read-out follows
    // them at most this often.
    QTimer readoutTimer_;
    bool fullReplotPending_{true};
    QPixmap backdrop_; // strip charts: everything but the traces
    bool backdropStale_{true};
    QRect lastTracesBounds_; // where the traces were last drawn

    // The ranges the program set (or autoscaling found); the axes show
    // others while the operator has zoomed or panned.
    QCPRange home_[2];
    bool dragging_{false};
    QPoint dragStart_;
    QCPRange dragRanges_[2];
    // The read-out: only while the pointer is over the chart.
    bool pointerIn_{false};
    QPoint pointer_;
    QString readoutText_;
    QRect readoutBox_;
    QPointF readoutMark_; // the point read out; NaN when none
    QRect readoutArea_;   // what the read-out covers on screen
};
