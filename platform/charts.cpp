// Strip charts and XY graphs on QCustomPlot.
#include "platform/charts.h"

#include "platform/color.h"

#include <QApplication>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Colours of traces the program has not coloured yet.
constexpr int kDefaultTraceColors[] = {0xD62728, 0x1F77B4, 0x2CA02C, 0xFF7F0E,
                                       0x9467BD, 0x8C564B, 0xE377C2, 0x7F7F7F};
constexpr int kMaxTraces = 64;
constexpr int kMaxPointsPerScreen = 100000;
constexpr double kDataCurveWidth = 2.0;
constexpr double kDataCurveMarker = 5.0;
// A strip chart is handed its data just before the program sends its next
// request, so its redraw (half a millisecond of CPU and more) waits this long
// instead of running in the next event processing, right after the request.
// Drawing at once took the processor from the other side picking the request
// up: against the simulated controller on a 2-core machine, the request's
// first byte reached it 95-150 us after the write (median of a run), 25-70 us
// with the redraw a millisecond later.
constexpr int kStripRedrawDelayMs = 1;
// How often at most the read-out under a resting pointer follows new samples.
constexpr int kReadoutFollowMs = 100;

void StyleAxis(QCPAxis* axis, const QFont& base) {
    QFont labels = base;
    labels.setPointSizeF(std::max(7.0, base.pointSizeF() - 1));
    axis->setTickLabelFont(labels);
    axis->setLabelFont(base);
    axis->grid()->setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 0, Qt::SolidLine));
    axis->grid()->setZeroLinePen(Qt::NoPen);
    axis->grid()->setSubGridVisible(false);
    axis->setBasePen(QPen(QColor(0x60, 0x60, 0x60)));
    axis->setTickPen(QPen(QColor(0x60, 0x60, 0x60)));
    axis->setSubTickPen(QPen(QColor(0xA0, 0xA0, 0xA0)));
}

} // namespace

ChartPlot::ChartPlot(QWidget* parent, const layout::Control& entry)
    : QCustomPlot(parent), strip_(entry.kind == layout::Kind::StripChart) {
    setBackground(Qt::white);
    const QFont base = QApplication::font();
    StyleAxis(xAxis, base);
    StyleAxis(yAxis, base);
    xAxis->setLabel(entry.xname);
    yAxis->setLabel(entry.yname);
    home_[0] = QCPRange(entry.xmin, entry.xmax);
    home_[1] = QCPRange(entry.ymin, entry.ymax);
    xAxis->setRange(home_[0]);
    yAxis->setRange(home_[1]);

    // A strip chart repaints at every new sample, so that must be cheap. All
    // that stands still (background, grid, axes, title) is drawn once into an
    // opaque backdrop whenever a range, a name or the size changes; a new
    // sample then copies the plot area's part of it and draws the traces
    // straight over it, with no trace buffer to clear and blend. The traces'
    // layer is therefore left out of QCustomPlot's own drawing. XY graphs
    // change rarely and keep QCustomPlot's drawing, with their curves in a
    // buffer of their own above the rest.
    setAutoAddPlottableToLegend(false);
    xAxis->grid()->setLayer(QStringLiteral("axes"));
    yAxis->grid()->setLayer(QStringLiteral("axes"));
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    addLayer(QStringLiteral("traces"), layer(QStringLiteral("overlay")), limAbove);
    tracesLayer_ = layer(QStringLiteral("traces"));
    tracesLayer_->setMode(strip_ ? QCPLayer::lmLogical : QCPLayer::lmBuffered);
    tracesLayer_->setVisible(!strip_);
    // Both kinds cover every pixel themselves (background first).
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A full replot (new range, name or size) redraws everything, traces too,
    // wherever the new scale puts them.
    connect(this, &QCustomPlot::afterReplot, this, [this] {
        backdropStale_ = true;
        lastTracesBounds_ = tracesArea();
    });

    replotTimer_.setSingleShot(true);
    replotTimer_.setTimerType(Qt::PreciseTimer);
    replotTimer_.setInterval(strip_ ? kStripRedrawDelayMs : 0);
    connect(&replotTimer_, &QTimer::timeout, this, [this] { runQueuedReplot(); });
    readoutTimer_.setSingleShot(true);
    readoutTimer_.setInterval(kReadoutFollowMs);
    connect(&readoutTimer_, &QTimer::timeout, this, [this] { updateReadout(); });

    // The legend gets a row of its own under the title once a line has a
    // name (rebuildLegend), outside the plot area: the traces never cross it.
    axisRect()->insetLayout()->take(legend);
    legend->setVisible(true);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setIconSize(28, 12);
    legend->setColumnSpacing(14);
    legend->setMargins(QMargins(6, 0, 6, 0));
    QFont legendFont = base;
    legendFont.setPointSizeF(std::max(7.0, base.pointSizeF() - 1));
    legend->setFont(legendFont);
    setMouseTracking(true); // the read-out follows the pointer

    setTitle(entry.caption);
    if (strip_) {
        scale_[0] = ScaleMode::AutoScale; // the X axis spans the screen's points
        pointsPerScreen_ = entry.pointsPerScreen;
        setTraceCount(entry.traces);
    }
}

// --- strip charts ---------------------------------------------------------------

QPen ChartPlot::TracePen(const Trace& trace) {
    QPen pen(Rgb(trace.color), trace.style == TraceStyle::Thick ? 2 : 1);
    if (trace.style == TraceStyle::Dash) {
        pen.setStyle(Qt::DashLine);
    } else if (trace.style == TraceStyle::Dot) {
        pen.setStyle(Qt::DotLine);
    }
    return pen;
}

void ChartPlot::addTrace() {
    Trace t;
    t.color = kDefaultTraceColors[traces_.size() % std::size(kDefaultTraceColors)];
    t.graph = new TraceGraph(xAxis, yAxis);
    t.graph->setLayer(tracesLayer_);
    // Aliased polylines: the cheapest to draw at the answer rate.
    t.graph->setAntialiased(false);
    t.graph->setPen(TracePen(t));
    t.points.reserve(static_cast<std::size_t>(pointsPerScreen_));
    traces_.push_back(std::move(t));
}

bool ChartPlot::setTraceCount(int count) {
    if (!strip_ || count < 1 || count > kMaxTraces) {
        return false;
    }
    if (count == traceCount()) {
        return true;
    }
    takePending();
    while (traceCount() > count) {
        removeGraph(traces_.back().graph);
        traces_.pop_back();
    }
    while (traceCount() < count) {
        addTrace();
    }
    rebuildLegend();
    return true;
}

bool ChartPlot::setPointsPerScreen(int points) {
    if (!strip_ || points < 2 || points > kMaxPointsPerScreen) {
        return false;
    }
    if (points == pointsPerScreen_) {
        return true;
    }
    takePending();
    pointsPerScreen_ = points;
    for (Trace& t : traces_) {
        if (t.points.size() > static_cast<std::size_t>(points)) {
            t.points.erase(t.points.begin(), t.points.end() - points);
        }
        t.points.reserve(static_cast<std::size_t>(points));
        writeTrace(t);
    }
    if (scale_[0] == ScaleMode::AutoScale) {
        home_[0] = QCPRange(0, points - 1);
        xAxis->setRange(home_[0]);
    }
    queueReplot(true);
    return true;
}

// The newest point sits at x = PointsPerScreen - 1, the right edge.
void ChartPlot::writeTrace(Trace& trace) {
    QCPGraphDataContainer& data = *trace.graph->data();
    const int n = static_cast<int>(trace.points.size());
    const double first = pointsPerScreen_ - n;
    if (data.size() == n) {
        // Same point count as shown: overwrite in place, no allocation.
        auto it = data.begin();
        for (int i = 0; i < n; ++i, ++it) {
            it->key = first + i;
            it->value = trace.points[static_cast<std::size_t>(i)];
        }
        return;
    }
    QVector<QCPGraphData> fresh(n);
    for (int i = 0; i < n; ++i) {
        fresh[i] = QCPGraphData(first + i, trace.points[static_cast<std::size_t>(i)]);
    }
    data.set(fresh, true);
}

void ChartPlot::plotStrip(const double* values, int count) {
    takePending();
    pending_.assign(values, values + count);
    havePending_ = true;
    queueReplot(false);
}

void ChartPlot::takePending() {
    if (havePending_) {
        havePending_ = false;
        takeValues(pending_.data(), static_cast<int>(pending_.size()));
    }
}

void ChartPlot::takeValues(const double* values, int count) {
    const int n = traceCount();
    for (int t = 0; t < n && t < count; ++t) {
        Trace& trace = traces_[static_cast<std::size_t>(t)];
        const int samples = count / n + (t < count % n ? 1 : 0);
        // The program hands its whole history on every call; that must show
        // exactly the history, not one stale point before it. So a call that
        // spans a whole screen (PointsPerScreen - 1 steps) starts it afresh.
        if (samples >= pointsPerScreen_ - 1) {
            trace.points.clear();
        }
        const int take = std::min(samples, pointsPerScreen_);
        const int keep = std::min(static_cast<int>(trace.points.size()), pointsPerScreen_ - take);
        trace.points.erase(trace.points.begin(), trace.points.end() - keep);
        for (int j = samples - take; j < samples; ++j) {
            trace.points.push_back(values[static_cast<std::size_t>(j) * n + t]);
        }
        writeTrace(trace);
    }
}

void ChartPlot::clearStrip() {
    havePending_ = false;
    for (Trace& t : traces_) {
        t.points.clear();
        t.graph->data()->clear();
    }
    queueReplot(false);
}

QCPGraph* ChartPlot::traceGraph(int trace) {
    if (trace < 1 || trace > traceCount()) {
        return nullptr;
    }
    takePending();
    return traces_[static_cast<std::size_t>(trace - 1)].graph;
}

ChartPlot::Trace* ChartPlot::findTrace(int trace) {
    if (trace < 1 || trace > traceCount()) {
        return nullptr;
    }
    return &traces_[static_cast<std::size_t>(trace - 1)];
}

bool ChartPlot::setTraceColor(int trace, int rgb) {
    Trace* t = findTrace(trace);
    if (t != nullptr) {
        setTracePen(*t, rgb, t->style);
    }
    return t != nullptr;
}

bool ChartPlot::setTraceStyle(int trace, TraceStyle style) {
    Trace* t = findTrace(trace);
    if (t != nullptr) {
        setTracePen(*t, t->color, style);
    }
    return t != nullptr;
}

void ChartPlot::setTracePen(Trace& trace, int rgb, TraceStyle style) {
    if (trace.color != rgb || trace.style != style) {
        trace.color = rgb;
        trace.style = style;
        trace.graph->setPen(TracePen(trace));
        // A named trace's pen shows in the legend too, drawn with the axes.
        queueReplot(!trace.graph->name().isEmpty());
    }
}

bool ChartPlot::setTraceName(int trace, const char* name) {
    Trace* t = findTrace(trace);
    if (t == nullptr) {
        return false;
    }
    // The program names its traces with every sample: only a change costs.
    if (!QAnyStringView::equal(t->graph->name(), QUtf8StringView(name))) {
        t->graph->setName(QString::fromUtf8(name));
        rebuildLegend();
    }
    return true;
}

bool ChartPlot::setTraceVisible(int trace, bool visible) {
    Trace* t = findTrace(trace);
    if (t == nullptr) {
        return false;
    }
    QCPGraph* g = t->graph;
    if (g->visible() != visible) {
        g->setVisible(visible);
        if (g->name().isEmpty()) {
            queueReplot(false);
        } else {
            rebuildLegend(); // a hidden trace leaves the legend
        }
    }
    return true;
}

// --- XY graphs ------------------------------------------------------------------

int ChartPlot::plotXY(const std::uint16_t* x, const std::uint16_t* y, int count, PlotStyle style,
                      int rgb) {
    QVector<double> keys(count);
    QVector<double> values(count);
    for (int i = 0; i < count; ++i) {
        keys[i] = x[i];
        values[i] = y[i];
    }
    return plotXY(keys, values, style, rgb);
}

int ChartPlot::plotXY(const double* x, const double* y, int count, PlotStyle style, int rgb) {
    return plotXY(QVector<double>(x, x + count), QVector<double>(y, y + count), style, rgb);
}

int ChartPlot::plotXY(const QVector<double>& keys, const QVector<double>& values, PlotStyle style,
                      int rgb) {
    auto* curve = new QCPCurve(xAxis, yAxis);
    curve->setLayer(tracesLayer_);
    QPen pen(Rgb(rgb));
    switch (style) {
    case PlotStyle::ThinLine:
        pen.setWidthF(1);
        break;
    case PlotStyle::DashedLine:
        pen.setWidthF(1);
        pen.setStyle(Qt::DashLine);
        break;
    case PlotStyle::DataCurve:
        // Thicker, with a marker at every sample, to stand out from the
        // guide lines drawn thin around it.
        pen.setWidthF(kDataCurveWidth);
        curve->setScatterStyle(
            QCPScatterStyle(QCPScatterStyle::ssDisc, Rgb(rgb), kDataCurveMarker));
        break;
    }
    curve->setPen(pen);
    // Points in the order given; QCPCurve keeps them so without sorting.
    curve->setData(keys, values);
    const int handle = nextCurve_;
    nextCurve_ = nextCurve_ == INT_MAX ? 1 : nextCurve_ + 1;
    curves_[handle] = curve;
    queueReplot(true);
    return handle;
}

bool ChartPlot::deletePlot(int handle) {
    if (handle == -1) {
        for (const auto& entry : curves_) {
            removePlottable(entry.second);
        }
        curves_.clear();
    } else {
        const auto it = curves_.find(handle);
        if (it == curves_.end()) {
            return false;
        }
        removePlottable(it->second);
        curves_.erase(it);
    }
    rebuildLegend();
    return true;
}

bool ChartPlot::setPlotName(int handle, const char* name) {
    QCPCurve* c = curve(handle);
    if (c == nullptr) {
        return false;
    }
    c->setName(QString::fromUtf8(name));
    rebuildLegend();
    return true;
}

QCPCurve* ChartPlot::curve(int handle) const {
    const auto it = curves_.find(handle);
    return it == curves_.end() ? nullptr : it->second;
}

// --- both -----------------------------------------------------------------------

void ChartPlot::setAxisScaling(Axis a, ScaleMode mode, double min, double max) {
    const int i = a == Axis::X ? 0 : 1;
    scale_[i] = mode;
    if (mode == ScaleMode::Manual) {
        home_[i] = QCPRange(min, max);
    } else if (strip_ && a == Axis::X) {
        home_[i] = QCPRange(0, pointsPerScreen_ - 1);
    }
    // An autoscaled axis shown at its home range is rescaled at the redraw.
    axis(a)->setRange(home_[i]);
    queueReplot(true);
}

void ChartPlot::axisScaling(Axis a, ScaleMode& mode, double& min, double& max) const {
    const int i = a == Axis::X ? 0 : 1;
    mode = scale_[i];
    min = home_[i].lower;
    max = home_[i].upper;
}

void ChartPlot::setTitle(const QString& text) {
    if (text.isEmpty()) {
        if (title_ != nullptr) {
            plotLayout()->remove(title_);
            plotLayout()->simplify();
            title_ = nullptr;
            queueReplot(true);
        }
        return;
    }
    if (title_ == nullptr) {
        QFont font = QApplication::font();
        font.setBold(true);
        plotLayout()->insertRow(0);
        title_ = new QCPTextElement(this, text, font);
        title_->setLayer(QStringLiteral("axes"));
        plotLayout()->addElement(0, 0, title_);
    }
    title_->setText(text);
    queueReplot(true);
}

QString ChartPlot::title() const {
    return title_ != nullptr ? title_->text() : QString();
}

void ChartPlot::setAxisName(Axis a, const QString& name) {
    axis(a)->setLabel(name);
    queueReplot(true);
}

QString ChartPlot::axisName(Axis a) const {
    return axis(a)->label();
}

// Drawing waits for the event loop, so a caller in a polling loop pays only
// for handing the data over; several updates before the redraw are drawn once.
void ChartPlot::queueReplot(bool full) {
    fullReplotPending_ = fullReplotPending_ || full;
    if (!replotTimer_.isActive()) {
        replotTimer_.start();
    }
}

void ChartPlot::runQueuedReplot() {
    takePending();
    if (!isVisible()) {
        fullReplotPending_ = true; // drawn when shown
        return;
    }
    bool full = fullReplotPending_;
    // Autoscaling leaves an axis alone while the operator looks elsewhere.
    for (const Axis a : {Axis::X, Axis::Y}) {
        const int i = a == Axis::X ? 0 : 1;
        if (scale_[i] == ScaleMode::AutoScale && !(strip_ && a == Axis::X) && !zoomed(a)) {
            axis(a)->rescale(true);
            home_[i] = axis(a)->range();
            full = true;
        }
    }
    fullReplotPending_ = false;
    if (full) {
        replot(rpQueuedRefresh);
    } else if (strip_) {
        // The traces' new place and the one they leave. This holds while
        // zoomed or panned too: the band spans the plot area's width.
        const QRect area = tracesBounds();
        update(area | lastTracesBounds_);
        lastTracesBounds_ = area;
    } else {
        tracesLayer_->replot(); // falls back to a full replot when the axes buffer is stale
    }
    if (pointerIn_ && !readoutTimer_.isActive()) {
        readoutTimer_.start(); // the lines may have moved under the pointer
    }
}

// The plot area, with room for the thick pen at its edges: all a new sample
// can change on screen.
QRect ChartPlot::tracesArea() const {
    return axisRect()->rect().adjusted(-2, -2, 2, 2);
}

// The band of the plot area that the visible traces cover: the traces span
// its width, but mostly only part of its height.
QRect ChartPlot::tracesBounds() const {
    double low = INFINITY;
    double high = -INFINITY;
    for (const Trace& t : traces_) {
        if (!t.graph->visible()) {
            continue;
        }
        for (double v : t.points) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    const QRect area = tracesArea();
    if (!(low <= high)) {
        return {};
    }
    // Pixel rows grow downwards; the margin covers the thick pen.
    const int top = static_cast<int>(std::floor(yAxis->coordToPixel(high))) - 3;
    const int bottom = static_cast<int>(std::ceil(yAxis->coordToPixel(low))) + 3;
    return area & QRect(QPoint(area.left(), std::max(top, area.top())),
                        QPoint(area.right(), std::min(bottom, area.bottom())));
}

void ChartPlot::paintEvent(QPaintEvent* event) {
    if (!strip_) {
        QCustomPlot::paintEvent(event);
        if (!readoutText_.isEmpty()) {
            QPainter painter(this);
            drawReadout(&painter);
        }
        return;
    }
    takePending();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (backdropStale_ || backdrop_.size() != pixels) {
        backdrop_ = QPixmap(pixels);
        backdrop_.setDevicePixelRatio(ratio);
        backdrop_.fill(Qt::white);
        QCPPainter painter(&backdrop_);
        painter.fillRect(mViewport, mBackgroundBrush);
        drawBackground(&painter);
        for (const auto& buffer : mPaintBuffers) {
            buffer->draw(&painter);
        }
        backdropStale_ = false;
    }
    // Only the area Qt asks for is copied and sent on to the screen.
    QCPPainter painter(this);
    painter.drawPixmap(0, 0, backdrop_);
    for (const Trace& t : traces_) {
        t.graph->drawOn(&painter);
    }
    if (!readoutText_.isEmpty()) {
        drawReadout(&painter);
    }
}

void ChartPlot::showEvent(QShowEvent* event) {
    QCustomPlot::showEvent(event);
    if (fullReplotPending_ && !replotTimer_.isActive()) {
        queueReplot(true);
    }
}
