// The toolkit's own widgets.
#include "platform/toolkit_widgets.h"

#include "platform/toolkit_private.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QPainter>
#include <QRegion>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QWheelEvent>

#include <algorithm>

// Closing a panel's window does not close it. The event is ignored and passed to the panel as
// EVENT_CLOSE, for its callback to decide.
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

// Repaints only when the state really changes.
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
    // The lamp's diameter is the height less 4, kept from 6 to 14: a height of 20 gives 14, a
    // height of 8 gives 6.
    const int d = std::max(6, std::min(height() - 4, 14));
    const QRectF lamp(2, (height() - d) / 2.0, d, d);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    // An off lamp shows a much darker shade of its on colour.
    p.setBrush(on_ ? onColor_ : onColor_.darker(350));
    p.drawEllipse(lamp);
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRectF(lamp.right() + 6, 0, width() - lamp.right() - 6, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text_);
}

// The stepped callback runs only when the value moved, not for a step blocked at a limit.
void NumericBox::stepBy(int steps) {
    const int before = value();
    QSpinBox::stepBy(steps);
    if (stepped && value() != before) {
        stepped();
    }
}

NumericBox::NumericBox(QWidget* parent) : QSpinBox(parent) {
    // Tab and click take the focus, the wheel does not, so an unfocused box leaves the wheel to
    // the panel.
    setFocusPolicy(Qt::StrongFocus);
}

void NumericBox::wheelEvent(QWheelEvent* event) {
    if (hasFocus()) {
        QSpinBox::wheelEvent(event);
    } else {
        event->ignore(); // on to the panel
    }
}

// The rectangle the text is drawn in: the style's contents rectangle less the text margins and
// QLineEdit's own inner gap.
QRect TextDisplay::textArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    // QLineEdit keeps 2 pixels between its contents' edges and the text.
    constexpr int margin = 2;
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .marginsRemoved(textMargins())
        .adjusted(margin, 0, -margin, 0);
}

bool TextDisplay::elided() const {
    return fontMetrics().horizontalAdvance(text()) > textArea().width();
}

QString TextDisplay::shownText() const {
    return elided() ? fontMetrics().elidedText(text(), Qt::ElideMiddle, textArea().width())
                    : text();
}

bool TextDisplay::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The tooltip gives the full text only when the field cuts it. Otherwise the tooltip is
        // cleared.
        setToolTip(elided() ? text() : QString());
    }
    return QLineEdit::event(event);
}

// When the text fits, QLineEdit paints as usual. Otherwise the frame and the middle-elided text
// are drawn here, with no cursor or selection.
void TextDisplay::paintEvent(QPaintEvent* event) {
    if (!elided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
    const QRect area = textArea();
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

// A checked button is drawn in the highlight colours, kept apart for enabled and disabled states.
void ToggleButton::paintEvent(QPaintEvent* event) {
    if (!isChecked()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    option.palette.setColor(QPalette::Button, palette().color(group, QPalette::Highlight));
    option.palette.setColor(QPalette::ButtonText,
                            palette().color(group, QPalette::HighlightedText));
    p.drawControl(QStyle::CE_PushButton, option);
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

// The program's opening callback runs before the list is shown. The list is made at least as wide
// as its widest entry plus its frame.
void RingBox::showPopup() {
    if (opening) {
        opening();
    }
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 2 * view()->frameWidth());
    QComboBox::showPopup();
}

// The wheel never changes the selected entry.
void RingBox::wheelEvent(QWheelEvent* event) {
    event->ignore(); // on to the panel
}

namespace {

// A single ring serves every panel. The QPointer turns null when the ring is deleted with the
// panel it lies on.
QPointer<FocusRing> g_focusRing;

// The control a focused widget belongs to (a numeric control's text field is
// part of it): the widget whose parent is a panel. nullptr when it lies on
// no panel.
QWidget* ControlOf(QWidget* w) {
    // Climbs until the parent is a PanelWindow, so the whole control is surrounded rather than its
    // inner field.
    while (w != nullptr && dynamic_cast<PanelWindow*>(w->parentWidget()) == nullptr) {
        w = w->parentWidget();
    }
    return w;
}

} // namespace

FocusRing::FocusRing(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("FocusRing"));
}

FocusRing* FocusRing::Instance() {
    return g_focusRing;
}

// Focus off any panel hides the ring. The ring is made on the first focused control's panel.
void FocusRing::Follow(QWidget* focused) {
    QWidget* control = ControlOf(focused);
    if (control == nullptr) {
        if (g_focusRing != nullptr) {
            g_focusRing->Surround(nullptr);
        }
        return;
    }
    if (g_focusRing == nullptr) {
        g_focusRing = new FocusRing(control->parentWidget());
    }
    g_focusRing->Surround(control);
}

// Stops watching the previous control and moves onto the new control's panel before watching it.
void FocusRing::Surround(QWidget* control) {
    if (target_ != nullptr) {
        target_->removeEventFilter(this);
    }
    target_ = control;
    if (control == nullptr) {
        hide();
        return;
    }
    if (parentWidget() != control->parentWidget()) {
        setParent(control->parentWidget());
    }
    control->installEventFilter(this);
    Place();
}

void FocusRing::Place() {
    if (target_ == nullptr || target_->isHidden()) {
        hide();
        return;
    }
    // The ring reaches kGap + kWidth beyond the control. The mask keeps only an outer band kWidth
    // wide, leaving a kGap-wide gap around the control.
    constexpr int out = kGap + kWidth;
    const QRect around = target_->geometry().adjusted(-out, -out, out, out);
    setGeometry(around);
    const QRect outer(QPoint(0, 0), around.size());
    setMask(QRegion(outer) - QRegion(outer.adjusted(kWidth, kWidth, -kWidth, -kWidth)));
    show();
    // Raised so that sibling controls do not cover it.
    raise();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            Place();
            break;
        default:
            break;
        }
    }
    // Returns false so the control still gets every event it watches.
    return false;
}

void FocusRing::paintEvent(QPaintEvent*) {
    // Fills the whole widget; the mask limits the colour to the band.
    QPainter(this).fillRect(rect(), palette().color(QPalette::Active, QPalette::Highlight));
}
