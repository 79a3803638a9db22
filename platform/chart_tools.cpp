// What the operator does with a chart: the legend, the read-out under the
// pointer, wheel zoom and drag pan, the double-click back to the ranges set,
// and the context menu that saves an image or the values shown.
#include "platform/charts.h"
#include "platform/files.h"
#include "platform/toolkit_private.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPdfWriter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace {

// One wheel notch (120 eighths of a degree) shows this share of each range.
constexpr double kZoomPerNotch = 0.85;
// How far from the ranges set the operator can zoom, in and out.
constexpr double kMostZoomIn = 1000.0;
constexpr double kMostZoomOut = 100.0;
// A point this close to the pointer, in pixels, is read out.
constexpr double kPickRadius = 20.0;
constexpr int kReadoutOffset = 14; // from the pointer to the read-out box
constexpr int kReadoutPadding = 4;

// Calls f(key, value) for every point of a strip-chart trace or graph curve.
template <typename F> void ForEachPoint(const QCPAbstractPlottable* line, F&& f) {
    if (const auto* graph = dynamic_cast<const QCPGraph*>(line)) {
        for (const QCPGraphData& p : *graph->data()) {
            f(p.key, p.value);
        }
    } else if (const auto* curve = dynamic_cast<const QCPCurve*>(line)) {
        for (const QCPCurveData& p : *curve->data()) {
            f(p.key, p.value);
        }
    }
}

// The shortest text that reads back as the same double.
void AppendNumber(QByteArray& out, double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr - text);
}

QString ShownNumber(double value) {
    return std::abs(value) < 1e15 && value == std::floor(value)
               ? QString::number(static_cast<qint64>(value))
               : QString::number(value, 'g', 6);
}

// A CSV field, quoted when it holds a separator, a quote or a line end.
void AppendField(QByteArray& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') ||
        bytes.contains('\n')) {
        out += '"' + QByteArray(bytes).replace("\"", "\"\"") + '"';
    } else {
        out += bytes;
    }
}

// "Normalised values" -> "normalised-values": a file name proposed for a chart.
QString FileBaseName(const QString& title) {
    QString name;
    for (const QChar c : title.toLower()) {
        if (c.isLetterOrNumber()) {
            name += c;
        } else if (!name.isEmpty() && !name.endsWith(QLatin1Char('-'))) {
            name += QLatin1Char('-');
        }
    }
    while (name.endsWith(QLatin1Char('-'))) {
        name.chop(1);
    }
    return name.isEmpty() ? QStringLiteral("chart") : name;
}

// Where the last chart file went: the next dialog starts there.
QString g_lastDirectory;

// Asks for a file to save a chart into and hands it to `save`, which is not
// called when the operator cancels. The dialog holds up nothing meanwhile.
void AskForFile(const QString& name, const char* filter, const char* title, bool restrictExtension,
                std::function<void(const QString&)> save) {
    const QByteArray directory = g_lastDirectory.toUtf8();
    const QByteArray defaultName = name.toUtf8();
    const FileSelectOptions options{.directory = directory.constData(),
                                    .defaultName = defaultName.constData(),
                                    .filter = filter,
                                    .title = title,
                                    .button = FileButton::Save,
                                    .restrictExtension = restrictExtension,
                                    .confirmReplace = true};
    FileSelectPopupLater(options, [save = std::move(save)](int result, const QString& chosen) {
        if (result > 0) {
            g_lastDirectory = QFileInfo(chosen).absolutePath();
            save(chosen);
        }
    });
}

// Tells why a chart could not be saved, without holding up the event
// processing.
void ShowSaveFailure(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

bool WriteFile(const QString& path, const QByteArray& bytes, QString& reason) {
    char why[256] = "";
    if (ReplaceFile(path.toUtf8().constData(), bytes.constData(),
                    static_cast<std::size_t>(bytes.size()), why, sizeof why) != 0) {
        reason = QString::fromUtf8(why);
        return false;
    }
    return true;
}

} // namespace

// --- legend -----------------------------------------------------------------------

std::vector<QCPAbstractPlottable*> ChartPlot::lines() const {
    std::vector<QCPAbstractPlottable*> all;
    if (strip_) {
        for (const Trace& t : traces_) {
            all.push_back(t.graph);
        }
    } else {
        for (const auto& entry : curves_) {
            all.push_back(entry.second);
        }
    }
    return all;
}

// The legend lists the visible named lines in their order. It sits in a row
// of its own under the title while it lists any.
void ChartPlot::rebuildLegend() {
    legend->clearItems();
    for (QCPAbstractPlottable* line : lines()) {
        if (line->visible() && !line->name().isEmpty()) {
            line->addToLegend(legend);
        }
    }
    const bool shown = legend->itemCount() > 0;
    if (shown && legend->layout() == nullptr) {
        const int row = title_ != nullptr ? 1 : 0;
        plotLayout()->insertRow(row);
        plotLayout()->addElement(row, 0, legend);
        plotLayout()->setRowStretchFactor(row, 0.001); // as high as its text, no more
    } else if (!shown && legend->layout() != nullptr) {
        plotLayout()->take(legend);
        plotLayout()->simplify();
    }
    queueReplot(true);
}

// --- zoom and pan -------------------------------------------------------------------

bool ChartPlot::zoomed(Axis a) const {
    return axis(a)->range() != home_[a == Axis::X ? 0 : 1];
}

void ChartPlot::resetView() {
    bool changed = false;
    for (const Axis a : {Axis::X, Axis::Y}) {
        if (zoomed(a)) {
            axis(a)->setRange(home_[a == Axis::X ? 0 : 1]);
            changed = true;
        }
    }
    if (changed) {
        queueReplot(true);
    }
}

void ChartPlot::followX(ChartPlot* other) {
    // Setting the range it already has changes nothing, so the two never
    // call each other back and forth.
    connect(other->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) {
                if (xAxis->range() != range) {
                    xAxis->setRange(range);
                    queueReplot(true);
                }
            });
}

// Scales both ranges by factor around the point under `pixel`, within the
// limits around the ranges set.
void ChartPlot::zoomAt(QPointF pixel, double factor) {
    for (const Axis a : {Axis::X, Axis::Y}) {
        QCPAxis* ax = axis(a);
        const double home = home_[a == Axis::X ? 0 : 1].size();
        const double size = ax->range().size();
        if (!(home > 0 && size > 0)) {
            continue;
        }
        const double wanted = std::clamp(size * factor, home / kMostZoomIn, home * kMostZoomOut);
        ax->scaleRange(wanted / size, ax->pixelToCoord(a == Axis::X ? pixel.x() : pixel.y()));
    }
    queueReplot(true);
}

void ChartPlot::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0 || !axisRect()->outerRect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    zoomAt(event->position(), std::pow(kZoomPerNotch, notches));
    event->accept();
}

void ChartPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !axisRect()->rect().contains(event->pos())) {
        event->ignore();
        return;
    }
    dragging_ = true;
    dragStart_ = event->pos();
    dragRanges_[0] = xAxis->range();
    dragRanges_[1] = yAxis->range();
    setCursor(Qt::ClosedHandCursor);
}

void ChartPlot::mouseMoveEvent(QMouseEvent* event) {
    pointerIn_ = true;
    pointer_ = event->pos();
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        // The point under the pointer at the press stays under it.
        for (const Axis a : {Axis::X, Axis::Y}) {
            QCPAxis* ax = axis(a);
            const QCPRange start = dragRanges_[a == Axis::X ? 0 : 1];
            ax->setRange(start);
            const double shift =
                a == Axis::X ? ax->pixelToCoord(dragStart_.x()) - ax->pixelToCoord(pointer_.x())
                             : ax->pixelToCoord(dragStart_.y()) - ax->pixelToCoord(pointer_.y());
            ax->setRange(start.lower + shift, start.upper + shift);
        }
        queueReplot(true);
    }
    updateReadout();
}

void ChartPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        unsetCursor();
    }
}

void ChartPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && axisRect()->outerRect().contains(event->pos())) {
        resetView();
    }
}

// --- read-out -------------------------------------------------------------------------

void ChartPlot::leaveEvent(QEvent* event) {
    QCustomPlot::leaveEvent(event);
    pointerIn_ = false;
    updateReadout();
}

// Works out what the read-out shows for the pointer where it is: the visible
// point nearest to it, by name, or else the pointer's own place; nothing when
// the pointer is off the plot area. Repaints only where that changed.
void ChartPlot::updateReadout() {
    QString text;
    QPointF mark(NAN, NAN);
    if (pointerIn_ && tracesArea().contains(pointer_)) {
        takePending();
        const QCPRange xs = xAxis->range();
        const QCPRange ys = yAxis->range();
        double best = kPickRadius * kPickRadius;
        const QCPAbstractPlottable* picked = nullptr;
        double key = 0;
        double value = 0;
        for (const QCPAbstractPlottable* line : lines()) {
            if (!line->visible()) {
                continue;
            }
            ForEachPoint(line, [&](double k, double v) {
                if (!xs.contains(k) || !ys.contains(v)) {
                    return;
                }
                const double dx = xAxis->coordToPixel(k) - pointer_.x();
                const double dy = yAxis->coordToPixel(v) - pointer_.y();
                if (dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    picked = line;
                    key = k;
                    value = v;
                }
            });
        }
        if (picked != nullptr) {
            text = QStringLiteral("x = %1   y = %2").arg(ShownNumber(key), ShownNumber(value));
            if (!picked->name().isEmpty()) {
                text.prepend(picked->name() + QLatin1Char('\n'));
            }
            mark = QPointF(xAxis->coordToPixel(key), yAxis->coordToPixel(value));
        } else {
            text = QStringLiteral("x = %1   y = %2")
                       .arg(xAxis->pixelToCoord(pointer_.x()), 0, 'f', 1)
                       .arg(yAxis->pixelToCoord(pointer_.y()), 0, 'f', 1);
        }
    }
    QRect box;
    QRect area;
    if (!text.isEmpty()) {
        const QRect textSize = fontMetrics().boundingRect(QRect(0, 0, 10000, 10000),
                                                          Qt::AlignLeft | Qt::AlignTop, text);
        box = QRect(QPoint(0, 0), textSize.size() + QSize(2, 2) * kReadoutPadding);
        // Below right of the pointer, or on its other side near an edge.
        int x = pointer_.x() + kReadoutOffset;
        int y = pointer_.y() + kReadoutOffset;
        if (x + box.width() > width()) {
            x = pointer_.x() - kReadoutOffset - box.width();
        }
        if (y + box.height() > height()) {
            y = pointer_.y() - kReadoutOffset - box.height();
        }
        box.moveTo(std::max(0, x), std::max(0, y));
        area = box;
        if (!std::isnan(mark.x())) {
            area |= QRectF(mark - QPointF(6, 6), QSizeF(12, 12)).toAlignedRect();
        }
    }
    if (text != readoutText_ || area != readoutArea_) {
        update(QRegion(readoutArea_) + area);
        readoutText_ = text;
        readoutBox_ = box;
        readoutMark_ = mark;
        readoutArea_ = area;
    }
}

void ChartPlot::drawReadout(QPainter* painter) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!std::isnan(readoutMark_.x())) {
        painter->setPen(QPen(Qt::black, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(readoutMark_, 4.5, 4.5);
    }
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QColor(0x80, 0x80, 0x80));
    painter->setBrush(QColor(0xFF, 0xFF, 0xFF, 0xE8));
    painter->drawRect(readoutBox_.adjusted(0, 0, -1, -1));
    painter->setPen(Qt::black);
    painter->setFont(font());
    painter->drawText(
        readoutBox_.adjusted(kReadoutPadding, kReadoutPadding, -kReadoutPadding, -kReadoutPadding),
        Qt::AlignLeft | Qt::AlignTop, readoutText_);
    painter->restore();
}

// --- saving ---------------------------------------------------------------------------

QByteArray ChartPlot::dataCsv() {
    takePending();
    std::vector<const QCPAbstractPlottable*> columns;
    QByteArray out;
    AppendField(out, xAxis->label().isEmpty() ? QStringLiteral("x") : xAxis->label());
    const std::vector<QCPAbstractPlottable*> all = lines();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i]->visible()) {
            continue;
        }
        columns.push_back(all[i]);
        out += ',';
        AppendField(out, !all[i]->name().isEmpty()
                             ? all[i]->name()
                             : QStringLiteral("%1 %2")
                                   .arg(strip_ ? QStringLiteral("Trace") : QStringLiteral("Plot"))
                                   .arg(i + 1));
    }
    out += "\r\n";
    // One row per X position, the lines' values at it side by side; a line
    // with several points at one X (a curve may turn back) takes more rows.
    const QCPRange shown = xAxis->range();
    std::map<double, std::vector<std::vector<double>>> rows;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        ForEachPoint(columns[c], [&](double key, double value) {
            if (shown.contains(key)) {
                auto& cells = rows[key];
                cells.resize(columns.size());
                cells[c].push_back(value);
            }
        });
    }
    for (const auto& [key, cells] : rows) {
        std::size_t count = 0;
        for (const auto& cell : cells) {
            count = std::max(count, cell.size());
        }
        for (std::size_t r = 0; r < count; ++r) {
            AppendNumber(out, key);
            for (const auto& cell : cells) {
                out += ',';
                if (r < cell.size()) {
                    AppendNumber(out, cell[r]);
                }
            }
            out += "\r\n";
        }
    }
    return out;
}

bool ChartPlot::saveData(const QString& path, QString& reason) {
    return WriteFile(path, dataCsv(), reason);
}

bool ChartPlot::saveImage(const QString& path, QString& reason) {
    takePending();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A strip chart's traces are drawn by its paint event, outside the
    // layers QCustomPlot draws; an image takes them in.
    const bool tracesShown = tracesLayer_->visible();
    tracesLayer_->setVisible(true);
    bool made = false;
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        // One page the chart's size, a pixel to a point, drawn as vectors.
        QPdfWriter writer(&buffer);
        writer.setCreator(QApplication::applicationName());
        writer.setTitle(title());
        writer.setPageSize(QPageSize(QSizeF(viewport().size()), QPageSize::Point, QString(),
                                     QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QCPPainter painter;
        made = painter.begin(&writer);
        if (made) {
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            painter.setWindow(viewport());
            painter.fillRect(viewport(), mBackgroundBrush);
            draw(&painter);
            made = painter.end();
        }
    } else {
        made = toPixmap().save(&buffer, "PNG");
    }
    tracesLayer_->setVisible(tracesShown);
    if (!made) {
        reason = QStringLiteral("the image could not be drawn");
        return false;
    }
    return WriteFile(path, bytes, reason);
}

void ChartPlot::askAndSaveImage() {
    QPointer<ChartPlot> self(this);
    AskForFile(FileBaseName(title()) + QStringLiteral(".png"), "*.png;*.pdf", "Save image", false,
               [self](QString path) {
                   if (self == nullptr) {
                       return;
                   }
                   // A name without an extension is saved as a PNG file.
                   if (QFileInfo(path).suffix().isEmpty()) {
                       path += QStringLiteral(".png");
                   }
                   QString reason;
                   if (!self->saveImage(path, reason)) {
                       ShowSaveFailure(
                           self, QStringLiteral("Save image"),
                           QStringLiteral("The image cannot be saved in %1: %2").arg(path, reason));
                   }
               });
}

void ChartPlot::askAndSaveData() {
    QPointer<ChartPlot> self(this);
    AskForFile(FileBaseName(title()) + QStringLiteral(".csv"), "*.csv", "Save data", true,
               [self](const QString& path) {
                   QString reason;
                   if (self != nullptr && !self->saveData(path, reason)) {
                       ShowSaveFailure(
                           self, QStringLiteral("Save data"),
                           QStringLiteral("The data cannot be saved in %1: %2").arg(path, reason));
                   }
               });
}

// The menu does not hold up the event processing: a live run or a recording
// goes on while it is open.
void ChartPlot::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Save image...")), &QAction::triggered, this,
            &ChartPlot::askAndSaveImage);
    connect(menu->addAction(QStringLiteral("Save data...")), &QAction::triggered, this,
            &ChartPlot::askAndSaveData);
    menu->popup(event->globalPos());
}
