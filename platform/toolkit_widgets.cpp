// The toolkit's own widgets.
#include "platform/toolkit_widgets.h"

#include "platform/toolkit_private.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

void PanelWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    toolkit::DispatchPanel(handle_, EVENT_CLOSE);
}

void FillWidget::setColor(QColor color) {
    color_ = color;
    update();
}

void FillWidget::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), color_);
}

void LedWidget::setOn(bool on) {
    if (on != on_) {
        on_ = on;
        update();
    }
}

void LedWidget::setColor(QColor color) {
    onColor_ = color;
    update();
}

void LedWidget::setText(const QString& text) {
    text_ = text;
    update();
}

void LedWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = std::max(6, std::min(height() - 4, 14));
    const QRectF lamp(2, (height() - d) / 2.0, d, d);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(on_ ? onColor_ : onColor_.darker(350));
    p.drawEllipse(lamp);
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRectF(lamp.right() + 6, 0, width() - lamp.right() - 6, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text_);
}

void NumericBox::stepBy(int steps) {
    const int before = value();
    QSpinBox::stepBy(steps);
    if (stepped && value() != before) {
        stepped();
    }
}

NumericBox::NumericBox(QWidget* parent) : QSpinBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void NumericBox::wheelEvent(QWheelEvent* event) {
    if (hasFocus()) {
        QSpinBox::wheelEvent(event);
    } else {
        event->ignore(); // on to the panel
    }
}

RingBox::RingBox(QWidget* parent) : QComboBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

bool RingBox::event(QEvent* event) {
    // Asked for when shown: the entry may have changed with no signal, as a
    // value set by the program does.
    if (event->type() == QEvent::ToolTip) {
        setToolTip(currentText());
    }
    return QComboBox::event(event);
}

void RingBox::showPopup() {
    if (opening) {
        opening();
    }
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 2 * view()->frameWidth());
    QComboBox::showPopup();
}

void RingBox::wheelEvent(QWheelEvent* event) {
    event->ignore(); // on to the panel
}
