// The GUI toolkit layer on Qt 6 Widgets: panels and controls built from the
// layout resource, the mapping of Qt input onto toolkit events, values and
// attributes, the event loop and the file dialog. Charts are in charts.cpp,
// the layout reader in layout.cpp.
#include "platform/toolkit.h"

#include "platform/charts.h"
#include "platform/layout.h"
#include "platform/os/display_os.h"
#include "platform/toolkit_qt.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using layout::Kind;

// Longest wait of ProcessSystemEvents when nothing is pending. Polling loops
// call it on every pass and look at the time after it returns, so a pause or
// time-out ends up to this much late (about half of it on average), while
// every idle pass costs one wake-up of the process. Serial and operator input
// end the wait at once, so the bound only trades pause accuracy against idle
// CPU. Measured on a 2-core VM where a bare 2 ms sleep costs 30-60 us of CPU
// per wake-up: 1 ms gave 0.1 s pauses 1.0 ms long on average at 5-6% of a
// core; 2 ms gives 1.1 ms (at most 2.1 ms) at 2.2-2.8%; 3 ms gives 1.3-2 ms
// at 1.1-2.4%; 5 ms gives 3.5 ms at 1.5%.
constexpr int kIdleWaitMs = 2;

// Indicators redraw their text at most this often. Live displays get a new
// value with every answer (about 27 a second); nobody reads numbers changing
// faster than this, and each redraw lays out and paints text.
constexpr int kIndicatorRefreshMs = 100;

// --- state ------------------------------------------------------------------------

struct Control {
    int panel{0}; // handle of the panel it sits on
    int id{0};
    Kind kind{Kind::Command};
    QString name;
    QPointer<QWidget> widget;
    QPointer<QLabel> caption; // small label above the control
    ControlCallback callback{nullptr};
    std::vector<layout::RingEntry> entries; // rings
    int value{0};                           // indicators
    int min{INT_MIN}, max{INT_MAX};         // indicators
};

struct Panel {
    int handle{0};
    int resource{0};
    int parent{0};
    QString name;
    QPointer<QWidget> widget;
    PanelCallback callback{nullptr};
    std::vector<std::unique_ptr<Control>> controls; // id = index + 1
};

struct Bound {
    ControlCallback control{nullptr};
    PanelCallback panel{nullptr};
};

QApplication* g_app = nullptr;        // created by InitToolkit
QTimer* g_wakeTimer = nullptr;        // ends the idle wait of ProcessSystemEvents
QTimer* g_indicatorTimer = nullptr;   // shows pending indicator values
QElapsedTimer g_sinceIndicatorsShown; // invalid until they were first shown
QObject* g_inputWatch = nullptr;
std::vector<std::unique_ptr<Panel>> g_panels; // handle = index + 1
std::unordered_map<std::string, Bound> g_callbacks;
std::string g_lastError;
QEventLoop* g_runLoop = nullptr;  // RunUserInterface's loop while it runs
int g_quiet = 0;                  // > 0 while a toolkit call changes widgets
int g_dispatchDepth = 0;          // callbacks running
QPointer<QObject> g_mousePressed; // the button that just got a left mouse press
// Indicators whose new value is not on screen yet (panel handle, control id).
std::vector<std::pair<int, int>> g_indicatorsToShow;
std::deque<std::pair<int, std::string>> g_fileAnswers;
int g_messageCount = 0;

// Signals that a toolkit call itself causes (a value set, a panel hidden and
// the focus moving) raise no events.
struct Quiet {
    Quiet() { ++g_quiet; }
    ~Quiet() { --g_quiet; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

Panel* FindPanel(int handle) {
    if (handle < 1 || handle > static_cast<int>(g_panels.size())) {
        return nullptr;
    }
    return g_panels[static_cast<std::size_t>(handle - 1)].get();
}

Control* FindControl(int panel, int control) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || control < 1 || control > static_cast<int>(p->controls.size())) {
        return nullptr;
    }
    Control* c = p->controls[static_cast<std::size_t>(control - 1)].get();
    return c != nullptr && c->widget != nullptr ? c : nullptr;
}

// Result of a lookup: the control, or the error to return.
struct Lookup {
    Control* control{nullptr};
    int error{0};
};

Lookup Find(int panel, int control) {
    if (g_app == nullptr && QApplication::instance() == nullptr) {
        return {nullptr, TK_ERR_NOT_STARTED};
    }
    if (FindPanel(panel) == nullptr) {
        return {nullptr, TK_ERR_BAD_HANDLE};
    }
    Control* c = FindControl(panel, control);
    return {c, c == nullptr ? TK_ERR_BAD_CONTROL : 0};
}

QString FromText(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

// Copies at most size - 1 bytes, never splitting a UTF-8 sequence, and
// terminates the copy.
int CopyOut(const QString& text, char* out, std::size_t size) {
    if (out == nullptr || size == 0) {
        return TK_ERR_GENERAL;
    }
    const QByteArray bytes = text.toUtf8();
    std::size_t n = std::min(static_cast<std::size_t>(bytes.size()), size - 1);
    while (n > 0 && n < static_cast<std::size_t>(bytes.size()) &&
           (static_cast<unsigned char>(bytes[static_cast<qsizetype>(n)]) & 0xC0) == 0x80) {
        --n;
    }
    std::memcpy(out, bytes.constData(), n);
    out[n] = '\0';
    return 0;
}

QColor Rgb(int rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF));
}
int ToRgb(const QColor& c) {
    return static_cast<int>(c.rgb() & 0xFFFFFF);
}
bool ValidRgb(int rgb) {
    return rgb >= 0 && rgb <= 0xFFFFFF;
}

// A bare file name is looked up in the current directory, then in the
// program's directory; a name with a directory part is used as it is.
QString ResolveFile(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        QDir::isAbsolutePath(name) || QFileInfo::exists(name)) {
        return name;
    }
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// --- widgets of our own -------------------------------------------------------

void DispatchPanel(int panel, int event);

class PanelWindow : public QWidget {
  public:
    PanelWindow(int handle, QWidget* parent) : QWidget(parent), handle_(handle) {}

  protected:
    // The close button only tells the program; it decides what happens.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        DispatchPanel(handle_, EVENT_CLOSE);
    }

  private:
    int handle_;
};

class FillWidget : public QWidget {
  public:
    FillWidget(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}
    QColor color() const { return color_; }
    void setColor(QColor color) {
        color_ = color;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

  private:
    QColor color_;
};

class LedWidget : public QWidget {
  public:
    LedWidget(const QString& text, QColor onColor, bool on, QWidget* parent)
        : QWidget(parent), text_(text), onColor_(onColor), on_(on) {}
    bool isOn() const { return on_; }
    void setOn(bool on) {
        if (on != on_) {
            on_ = on;
            update();
        }
    }
    QColor onColor() const { return onColor_; }
    void setOnColor(QColor color) {
        onColor_ = color;
        update();
    }
    QString text() const { return text_; }
    void setText(const QString& text) {
        text_ = text;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int d = std::max(6, std::min(height() - 4, 14));
        const QRectF lamp(2, (height() - d) / 2.0, d, d);
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
        p.setBrush(on_ ? onColor_ : onColor_.darker(350));
        p.drawEllipse(lamp);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.drawText(QRectF(lamp.right() + 6, 0, width() - lamp.right() - 6, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

  private:
    QString text_;
    QColor onColor_;
    bool on_;
};

// A numeric input whose arrow buttons, arrow keys and wheel steps finish an
// entry at once, as Enter does for typed digits.
class NumericBox : public QSpinBox {
  public:
    using QSpinBox::QSpinBox;
    std::function<void()> stepped;

    void stepBy(int steps) override {
        const int before = value();
        QSpinBox::stepBy(steps);
        if (stepped && value() != before) {
            stepped();
        }
    }
};

// --- events -------------------------------------------------------------------------

void Dispatch(int panel, int control, int event) {
    if (g_quiet > 0) {
        return;
    }
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->callback == nullptr) {
        return;
    }
    ++g_dispatchDepth;
    c->callback(panel, control, event, nullptr);
    --g_dispatchDepth;
}

void DispatchPanel(int panel, int event) {
    Panel* p = FindPanel(panel);
    if (g_quiet > 0 || p == nullptr || p->callback == nullptr) {
        return;
    }
    ++g_dispatchDepth;
    p->callback(panel, event, nullptr);
    --g_dispatchDepth;
}

// Notes which button a left mouse press is for, so that `pressed` can tell a
// mouse press (left click) from a key press (which only commits).
class InputWatch : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            g_mousePressed =
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ? watched : nullptr;
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonRelease:
            g_mousePressed = nullptr;
            break;
        default:
            break;
        }
        return false;
    }
};

// The one place where Qt signals become toolkit events:
//  command button: mouse press -> left click; click -> commit
//  toggle, radio:  mouse press -> left click; click -> value changed, commit
//  ring:           entry picked -> value changed, commit
//  numeric:        entry finished (Enter, focus leaves, a step) -> value changed, commit
//  panel window:   close button -> close (PanelWindow::closeEvent)
// Signals emitted by programmatic changes are blocked or ignored (Quiet).
void MapEvents(int panel, Control& c) {
    QWidget* w = c.widget;
    const int id = c.id;
    const auto leftClickOnMousePress = [panel, id, w] {
        if (g_mousePressed == w) {
            g_mousePressed = nullptr;
            Dispatch(panel, id, EVENT_LEFT_CLICK);
        }
    };
    const auto changeAndCommit = [panel, id] {
        Dispatch(panel, id, EVENT_VAL_CHANGED);
        Dispatch(panel, id, EVENT_COMMIT);
    };
    switch (c.kind) {
    case Kind::Command: {
        auto* b = static_cast<QAbstractButton*>(w);
        b->installEventFilter(g_inputWatch);
        QObject::connect(b, &QAbstractButton::pressed, b, leftClickOnMousePress);
        QObject::connect(b, &QAbstractButton::clicked, b,
                         [panel, id] { Dispatch(panel, id, EVENT_COMMIT); });
        break;
    }
    case Kind::Toggle:
    case Kind::Radio: {
        auto* b = static_cast<QAbstractButton*>(w);
        b->installEventFilter(g_inputWatch);
        QObject::connect(b, &QAbstractButton::pressed, b, leftClickOnMousePress);
        QObject::connect(b, &QAbstractButton::clicked, b, changeAndCommit);
        break;
    }
    case Kind::Ring:
        QObject::connect(static_cast<QComboBox*>(w), &QComboBox::activated, w, changeAndCommit);
        break;
    case Kind::Numeric:
        QObject::connect(static_cast<QSpinBox*>(w), &QSpinBox::editingFinished, w, changeAndCommit);
        static_cast<NumericBox*>(w)->stepped = changeAndCommit;
        break;
    default:
        break;
    }
}

// --- building controls ------------------------------------------------------------

bool HasCaptionLabel(Kind k) {
    switch (k) {
    case Kind::Ring:
    case Kind::Numeric:
    case Kind::Indicator:
    case Kind::String:
    case Kind::TextBox:
    case Kind::Picture:
    case Kind::Decoration:
        return true;
    default:
        return false;
    }
}

// Controls whose accessible name is the text they show rather than a caption.
bool ShowsText(Kind k) {
    return k == Kind::String || k == Kind::TextBox || k == Kind::Indicator ||
           k == Kind::TextMessage;
}

bool TakesTextStyle(Kind k) {
    return ShowsText(k);
}

bool IsChart(Kind k) {
    return k == Kind::StripChart || k == Kind::Graph;
}

void PlaceCaption(Control& c) {
    if (c.caption == nullptr) {
        return;
    }
    c.caption->adjustSize();
    c.caption->move(c.widget->x(), std::max(0, c.widget->y() - c.caption->height()));
    c.caption->setVisible(!c.widget->isHidden());
    c.caption->setEnabled(c.widget->isEnabled());
}

void SetCaptionLabel(Control& c, const QString& text) {
    if (text.isEmpty()) {
        delete c.caption;
        return;
    }
    if (c.caption == nullptr) {
        c.caption = new QLabel(c.widget->parentWidget());
        QFont f = c.caption->font();
        f.setPointSizeF(std::max(7.0, f.pointSizeF() - 1));
        c.caption->setFont(f);
        c.caption->setBuddy(c.widget);
    }
    c.caption->setText(text);
    PlaceCaption(c);
}

QString ShownText(const Control& c) {
    switch (c.kind) {
    case Kind::String:
    case Kind::Indicator:
        return static_cast<QLineEdit*>(c.widget.data())->text();
    case Kind::TextBox:
        return static_cast<QPlainTextEdit*>(c.widget.data())->toPlainText();
    case Kind::TextMessage:
        return static_cast<QLabel*>(c.widget.data())->text();
    default:
        return {};
    }
}

void SetShownText(Control& c, const QString& text) {
    switch (c.kind) {
    case Kind::String:
    case Kind::Indicator: {
        auto* e = static_cast<QLineEdit*>(c.widget.data());
        e->setText(text);
        e->setCursorPosition(0); // show the start of a long text
        break;
    }
    case Kind::TextBox:
        static_cast<QPlainTextEdit*>(c.widget.data())->setPlainText(text);
        break;
    case Kind::TextMessage:
        static_cast<QLabel*>(c.widget.data())->setText(text);
        c.widget->adjustSize();
        break;
    default:
        return;
    }
    c.widget->setAccessibleName(text);
}

QWidget* MakeWidget(const layout::Control& s, QWidget* parent) {
    switch (s.kind) {
    case Kind::Command:
        return new QPushButton(s.caption, parent);
    case Kind::Toggle: {
        auto* b = new QPushButton(s.caption, parent);
        b->setCheckable(true);
        b->setChecked(s.value != 0);
        return b;
    }
    case Kind::Radio: {
        auto* b = new QRadioButton(s.caption, parent);
        b->setAutoExclusive(false); // the program keeps its radio buttons exclusive
        b->setChecked(s.value != 0);
        return b;
    }
    case Kind::Ring: {
        auto* r = new QComboBox(parent);
        for (const layout::RingEntry& e : s.entries) {
            r->addItem(e.label, e.value);
            if (e.value == s.value) {
                r->setCurrentIndex(r->count() - 1);
            }
        }
        return r;
    }
    case Kind::Numeric: {
        auto* n = new NumericBox(parent);
        n->setRange(s.min, s.max);
        n->setValue(s.value);
        return n;
    }
    case Kind::Indicator: {
        auto* e = new QLineEdit(QString::number(s.value), parent);
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return e;
    }
    case Kind::String: {
        auto* e = new QLineEdit(s.text, parent);
        e->setReadOnly(true);
        return e;
    }
    case Kind::TextBox: {
        auto* t = new QPlainTextEdit(s.text, parent);
        t->setReadOnly(true);
        t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return t;
    }
    case Kind::Led:
        return new LedWidget(s.caption, Rgb(s.color >= 0 ? s.color : 0x00C000), s.value != 0,
                             parent);
    case Kind::StripChart:
    case Kind::Graph:
        return new ChartPlot(parent, s);
    case Kind::Picture: {
        auto* l = new QLabel(parent);
        l->setAlignment(Qt::AlignCenter);
        return l;
    }
    case Kind::Decoration:
        return new FillWidget(Rgb(s.color >= 0 ? s.color : 0xC0C0C0), parent);
    case Kind::TextMessage:
        return new QLabel(s.caption, parent);
    }
    return nullptr;
}

Control& AddControl(Panel& p, const layout::Control& s) {
    auto c = std::make_unique<Control>();
    c->panel = p.handle;
    c->id = static_cast<int>(p.controls.size()) + 1;
    c->kind = s.kind;
    c->name = s.name;
    c->min = s.min;
    c->max = s.max;
    c->value = s.value;
    c->entries = s.entries;
    QWidget* w = MakeWidget(s, p.widget);
    c->widget = w;
    w->setObjectName(s.name);
    w->setAccessibleDescription(s.name);
    w->setAccessibleName(ShowsText(s.kind) ? ShownText(*c) : s.caption);
    if (s.kind == Kind::TextMessage) {
        w->move(s.left, s.top);
        w->adjustSize();
    } else {
        w->setGeometry(s.left, s.top, s.width, s.height);
    }
    w->setEnabled(!s.dimmed);
    w->setVisible(s.visible);
    if (HasCaptionLabel(s.kind)) {
        SetCaptionLabel(*c, s.caption);
    }
    if (!s.callback.isEmpty()) {
        const auto it = g_callbacks.find(s.callback.toStdString());
        c->callback = it != g_callbacks.end() ? it->second.control : nullptr;
    }
    MapEvents(p.handle, *c);
    p.controls.push_back(std::move(c));
    return *p.controls.back();
}

// --- attributes -------------------------------------------------------------------

// Palette roles of the text and its background, by kind of text control.
QPalette::ColorRole TextRole(Kind k) {
    return k == Kind::TextMessage ? QPalette::WindowText : QPalette::Text;
}
QPalette::ColorRole BackgroundRole(Kind k) {
    return k == Kind::TextMessage ? QPalette::Window : QPalette::Base;
}

void SetPaletteColor(QWidget* w, QPalette::ColorRole role, int rgb) {
    QPalette pal = w->palette();
    pal.setColor(role, Rgb(rgb));
    w->setPalette(pal);
}

void ChangeFont(Control& c, const QFont& font) {
    c.widget->setFont(font);
    if (c.kind == Kind::TextMessage) {
        c.widget->adjustSize();
    }
}

int SetIntAttribute(Control& c, CtrlAttr attr, int value) {
    QWidget* w = c.widget;
    switch (attr) {
    case CtrlAttr::Dimmed:
        w->setEnabled(value == 0);
        PlaceCaption(c);
        return 0;
    case CtrlAttr::Visible:
        w->setVisible(value != 0);
        PlaceCaption(c);
        return 0;
    case CtrlAttr::Top:
        w->move(w->x(), value);
        PlaceCaption(c);
        return 0;
    case CtrlAttr::Left:
        w->move(value, w->y());
        PlaceCaption(c);
        return 0;
    case CtrlAttr::Width:
    case CtrlAttr::Height:
        if (value < 0) {
            return TK_ERR_GENERAL;
        }
        w->resize(attr == CtrlAttr::Width ? value : w->width(),
                  attr == CtrlAttr::Height ? value : w->height());
        return 0;
    case CtrlAttr::TextBold:
    case CtrlAttr::TextPointSize: {
        if (!TakesTextStyle(c.kind)) {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        QFont f = w->font();
        if (attr == CtrlAttr::TextBold) {
            f.setBold(value != 0);
        } else if (value >= 1 && value <= 500) {
            // Sizes are pixel heights, the unit of the layout's positions, so
            // texts placed by pixel fit their places whatever the screen's DPI.
            f.setPixelSize(value);
        } else {
            return TK_ERR_GENERAL;
        }
        ChangeFont(c, f);
        return 0;
    }
    case CtrlAttr::TextColor:
    case CtrlAttr::TextBgColor:
        if (!TakesTextStyle(c.kind)) {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        if (!ValidRgb(value)) {
            return TK_ERR_GENERAL;
        }
        if (attr == CtrlAttr::TextColor) {
            SetPaletteColor(w, TextRole(c.kind), value);
        } else {
            SetPaletteColor(w, BackgroundRole(c.kind), value);
            w->setAutoFillBackground(true);
        }
        return 0;
    case CtrlAttr::Color:
        if (!ValidRgb(value)) {
            return TK_ERR_GENERAL;
        }
        if (c.kind == Kind::Decoration) {
            static_cast<FillWidget*>(w)->setColor(Rgb(value));
        } else if (c.kind == Kind::Led) {
            static_cast<LedWidget*>(w)->setOnColor(Rgb(value));
        } else {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        return 0;
    case CtrlAttr::PointsPerScreen:
    case CtrlAttr::NumTraces: {
        if (c.kind != Kind::StripChart) {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        auto* chart = static_cast<ChartPlot*>(w);
        const bool ok = attr == CtrlAttr::NumTraces ? chart->setTraceCount(value)
                                                    : chart->setPointsPerScreen(value);
        return ok ? 0 : TK_ERR_GENERAL;
    }
    default:
        return TK_ERR_BAD_ATTRIBUTE; // a text attribute
    }
}

int GetIntAttribute(const Control& c, CtrlAttr attr, int& value) {
    const QWidget* w = c.widget;
    switch (attr) {
    case CtrlAttr::Dimmed:
        value = w->isEnabled() ? 0 : 1;
        return 0;
    case CtrlAttr::Visible:
        value = w->isHidden() ? 0 : 1;
        return 0;
    case CtrlAttr::Top:
        value = w->y();
        return 0;
    case CtrlAttr::Left:
        value = w->x();
        return 0;
    case CtrlAttr::Width:
        value = w->width();
        return 0;
    case CtrlAttr::Height:
        value = w->height();
        return 0;
    case CtrlAttr::TextBold:
    case CtrlAttr::TextPointSize:
    case CtrlAttr::TextColor:
    case CtrlAttr::TextBgColor:
        if (!TakesTextStyle(c.kind)) {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        if (attr == CtrlAttr::TextBold) {
            value = w->font().bold() ? 1 : 0;
        } else if (attr == CtrlAttr::TextPointSize) {
            const QFont f = w->font();
            value = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
        } else {
            value = ToRgb(w->palette().color(attr == CtrlAttr::TextColor ? TextRole(c.kind)
                                                                         : BackgroundRole(c.kind)));
        }
        return 0;
    case CtrlAttr::Color:
        if (c.kind == Kind::Decoration) {
            value = ToRgb(static_cast<const FillWidget*>(w)->color());
        } else if (c.kind == Kind::Led) {
            value = ToRgb(static_cast<const LedWidget*>(w)->onColor());
        } else {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        return 0;
    case CtrlAttr::PointsPerScreen:
    case CtrlAttr::NumTraces: {
        if (c.kind != Kind::StripChart) {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        const auto* chart = static_cast<const ChartPlot*>(w);
        value = attr == CtrlAttr::NumTraces ? chart->traceCount() : chart->pointsPerScreen();
        return 0;
    }
    default:
        return TK_ERR_BAD_ATTRIBUTE;
    }
}

int SetTextAttribute(Control& c, CtrlAttr attr, const QString& text) {
    QWidget* w = c.widget;
    switch (attr) {
    case CtrlAttr::Caption:
        switch (c.kind) {
        case Kind::Command:
        case Kind::Toggle:
        case Kind::Radio:
            static_cast<QAbstractButton*>(w)->setText(text);
            break;
        case Kind::Led:
            static_cast<LedWidget*>(w)->setText(text);
            break;
        case Kind::TextMessage:
            SetShownText(c, text);
            return 0;
        case Kind::StripChart:
            static_cast<ChartPlot*>(w)->setTitle(text);
            break;
        case Kind::Graph:
            // A graph's caption is the quantity it shows: the Y axis title.
            static_cast<ChartPlot*>(w)->setAxisName(Axis::Y, text);
            return 0;
        default:
            SetCaptionLabel(c, text);
            break;
        }
        if (!ShowsText(c.kind)) {
            w->setAccessibleName(text);
        }
        return 0;
    case CtrlAttr::TextFont: {
        if (!TakesTextStyle(c.kind)) {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        if (text.isEmpty()) {
            return TK_ERR_GENERAL;
        }
        QFont f = w->font();
        f.setFamily(text == QLatin1String("NIApp") ? QApplication::font().family() : text);
        ChangeFont(c, f);
        return 0;
    }
    case CtrlAttr::XName:
    case CtrlAttr::YName:
        if (!IsChart(c.kind)) {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        static_cast<ChartPlot*>(w)->setAxisName(attr == CtrlAttr::XName ? Axis::X : Axis::Y, text);
        return 0;
    default:
        return TK_ERR_BAD_ATTRIBUTE; // an integer attribute
    }
}

int GetTextAttribute(const Control& c, CtrlAttr attr, QString& text) {
    const QWidget* w = c.widget;
    switch (attr) {
    case CtrlAttr::Caption:
        switch (c.kind) {
        case Kind::Command:
        case Kind::Toggle:
        case Kind::Radio:
            text = static_cast<const QAbstractButton*>(w)->text();
            break;
        case Kind::Led:
            text = static_cast<const LedWidget*>(w)->text();
            break;
        case Kind::TextMessage:
            text = ShownText(c);
            break;
        case Kind::StripChart:
            text = static_cast<const ChartPlot*>(w)->title();
            break;
        case Kind::Graph:
            text = static_cast<const ChartPlot*>(w)->axisName(Axis::Y);
            break;
        default:
            text = c.caption != nullptr ? c.caption->text() : QString();
            break;
        }
        return 0;
    case CtrlAttr::TextFont:
        if (!TakesTextStyle(c.kind)) {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        text = w->font().family();
        return 0;
    case CtrlAttr::XName:
    case CtrlAttr::YName:
        if (!IsChart(c.kind)) {
            return TK_ERR_BAD_ATTRIBUTE;
        }
        text =
            static_cast<const ChartPlot*>(w)->axisName(attr == CtrlAttr::XName ? Axis::X : Axis::Y);
        return 0;
    default:
        return TK_ERR_BAD_ATTRIBUTE;
    }
}

// --- values ---------------------------------------------------------------------------

// Writes the pending indicator values into their widgets.
void ShowPendingIndicators() {
    g_sinceIndicatorsShown.start();
    std::vector<std::pair<int, int>> pending;
    pending.swap(g_indicatorsToShow);
    for (auto [panel, id] : pending) {
        if (Control* c = FindControl(panel, id); c != nullptr && c->widget != nullptr) {
            const QString text = QString::number(c->value);
            if (static_cast<QLineEdit*>(c->widget.data())->text() != text) {
                SetShownText(*c, text);
            }
        }
    }
}

bool IndicatorPending(const Control& c) {
    return std::find(g_indicatorsToShow.begin(), g_indicatorsToShow.end(),
                     std::pair<int, int>{c.panel, c.id}) != g_indicatorsToShow.end();
}

// An indicator takes its new value at once (GetCtrlVal sees it), but its
// widget shows it later: at the next event processing, and no sooner than
// kIndicatorRefreshMs after the previous showing. Live displays are refreshed
// between an answer and the next request; this keeps their text layout off
// that path and paints them at a readable rate.
void ShowIndicatorLater(const Control& c) {
    if (IndicatorPending(c)) {
        return;
    }
    if (g_indicatorsToShow.empty()) {
        const qint64 since = g_sinceIndicatorsShown.isValid() ? g_sinceIndicatorsShown.elapsed()
                                                              : qint64{kIndicatorRefreshMs};
        g_indicatorTimer->start(static_cast<int>(std::max<qint64>(0, kIndicatorRefreshMs - since)));
    }
    g_indicatorsToShow.push_back({c.panel, c.id});
}

int SetIntValue(Control& c, int value) {
    QSignalBlocker block(c.widget);
    switch (c.kind) {
    case Kind::Toggle:
    case Kind::Radio:
        static_cast<QAbstractButton*>(c.widget.data())->setChecked(value != 0);
        return 0;
    case Kind::Led:
        static_cast<LedWidget*>(c.widget.data())->setOn(value != 0);
        return 0;
    case Kind::Ring:
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            if (c.entries[i].value == value) {
                static_cast<QComboBox*>(c.widget.data())->setCurrentIndex(static_cast<int>(i));
                return 0;
            }
        }
        return TK_ERR_GENERAL; // no entry has that value
    case Kind::Numeric:
        static_cast<QSpinBox*>(c.widget.data())->setValue(value); // limited to min..max
        return 0;
    case Kind::Indicator:
        c.value = std::clamp(value, c.min, c.max);
        ShowIndicatorLater(c);
        return 0;
    case Kind::String:
    case Kind::TextBox:
    case Kind::TextMessage:
        SetShownText(c, QString::number(value));
        return 0;
    default:
        return TK_ERR_BAD_ATTRIBUTE;
    }
}

int GetIntValue(const Control& c, int& value) {
    switch (c.kind) {
    case Kind::Toggle:
    case Kind::Radio:
        value = static_cast<const QAbstractButton*>(c.widget.data())->isChecked() ? 1 : 0;
        return 0;
    case Kind::Led:
        value = static_cast<const LedWidget*>(c.widget.data())->isOn() ? 1 : 0;
        return 0;
    case Kind::Ring: {
        const int index = static_cast<const QComboBox*>(c.widget.data())->currentIndex();
        if (index < 0 || index >= static_cast<int>(c.entries.size())) {
            return TK_ERR_GENERAL;
        }
        value = c.entries[static_cast<std::size_t>(index)].value;
        return 0;
    }
    case Kind::Numeric:
        value = static_cast<const QSpinBox*>(c.widget.data())->value();
        return 0;
    case Kind::Indicator:
        value = c.value;
        return 0;
    default:
        return TK_ERR_BAD_ATTRIBUTE;
    }
}

// --- file dialog --------------------------------------------------------------------

// Refuses names whose extension is not the filter's, keeping the dialog open.
class FileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    QString requiredSuffix;

  protected:
    void accept() override {
        const QStringList files = selectedFiles();
        if (!requiredSuffix.isEmpty() && !files.isEmpty() &&
            QFileInfo(files.first()).suffix().compare(requiredSuffix, Qt::CaseInsensitive) != 0) {
            return;
        }
        QFileDialog::accept();
    }
};

// "*.cfg" -> "cfg"; a filter that takes any extension ("*.*", "*") gives "".
QString FilterSuffix(const QString& filter) {
    const QString first = filter.split(QLatin1Char(';'), Qt::SkipEmptyParts).value(0).trimmed();
    if (!first.startsWith(QLatin1String("*."))) {
        return {};
    }
    const QString suffix = first.mid(2);
    return suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')) ? QString()
                                                                                  : suffix;
}

} // namespace

// --- callbacks and run-time -------------------------------------------------------------

void RegisterCallbacks(const CallbackBinding* table, std::size_t count) {
    for (std::size_t i = 0; table != nullptr && i < count; ++i) {
        if (table[i].name != nullptr) {
            g_callbacks[table[i].name] = Bound{table[i].control, table[i].panel};
        }
    }
}

int InitToolkit(int& argc, char** argv) {
    if (QApplication::instance() == nullptr) {
        if (!displayos::displayAvailable()) {
            return 0;
        }
        g_app = new QApplication(argc, argv);
    } else if (qobject_cast<QApplication*>(QApplication::instance()) == nullptr) {
        return 0; // a non-GUI application object exists already
    }
    QApplication::setQuitOnLastWindowClosed(false);
    if (g_wakeTimer == nullptr) {
        g_wakeTimer = new QTimer(QApplication::instance());
        g_wakeTimer->setSingleShot(true);
        g_wakeTimer->setTimerType(Qt::PreciseTimer);
        g_indicatorTimer = new QTimer(QApplication::instance());
        g_indicatorTimer->setSingleShot(true);
        QObject::connect(g_indicatorTimer, &QTimer::timeout, &ShowPendingIndicators);
        g_inputWatch = new InputWatch(QApplication::instance());
    }
    return 1;
}

void CloseToolkit() {
    for (int h = static_cast<int>(g_panels.size()); h >= 1; --h) {
        DiscardPanel(h);
    }
    g_panels.clear();
    g_fileAnswers.clear();
    delete g_wakeTimer;
    g_wakeTimer = nullptr;
    delete g_indicatorTimer;
    g_indicatorTimer = nullptr;
    g_indicatorsToShow.clear();
    delete g_inputWatch;
    g_inputWatch = nullptr;
    delete g_app;
    g_app = nullptr;
}

// --- panels -----------------------------------------------------------------------------

int LoadPanel(int parent, const char* layoutFile, int resourceNumber) {
    if (QApplication::instance() == nullptr || g_wakeTimer == nullptr) {
        return TK_ERR_NOT_STARTED;
    }
    Panel* parentPanel = nullptr;
    if (parent != 0) {
        parentPanel = FindPanel(parent);
        if (parentPanel == nullptr || parentPanel->widget == nullptr) {
            return TK_ERR_BAD_HANDLE;
        }
    }
    const QString shown = FromText(layoutFile);
    std::vector<layout::Panel> panels;
    QString error;
    if (!layout::ReadLayout(ResolveFile(shown), shown, panels, error)) {
        g_lastError = error.toStdString();
        return TK_ERR_LAYOUT_FILE;
    }
    const layout::Panel* spec = nullptr;
    for (const layout::Panel& p : panels) {
        if (p.resource == resourceNumber) {
            spec = &p;
        }
    }
    if (spec == nullptr) {
        g_lastError = QStringLiteral("%1: no panel with resource number %2")
                          .arg(shown)
                          .arg(resourceNumber)
                          .toStdString();
        return TK_ERR_NO_PANEL;
    }

    Quiet quiet;
    auto p = std::make_unique<Panel>();
    p->handle = static_cast<int>(g_panels.size()) + 1;
    p->resource = spec->resource;
    p->parent = parent;
    p->name = spec->name;
    auto* w = new PanelWindow(p->handle, parentPanel != nullptr ? parentPanel->widget : nullptr);
    p->widget = w;
    w->setObjectName(spec->name);
    w->setAccessibleName(spec->title);
    w->setAccessibleDescription(spec->name);
    if (parentPanel == nullptr) {
        w->setWindowTitle(spec->title);
        w->setFixedSize(spec->width, spec->height); // controls sit at fixed positions
    } else {
        w->setAutoFillBackground(true); // covers what lies beneath it in the parent
        w->setGeometry(0, 0, spec->width, spec->height);
    }
    w->hide();
    if (!spec->callback.isEmpty()) {
        const auto it = g_callbacks.find(spec->callback.toStdString());
        p->callback = it != g_callbacks.end() ? it->second.panel : nullptr;
    }
    for (const layout::Control& c : spec->controls) {
        AddControl(*p, c);
    }
    g_panels.push_back(std::move(p));
    return g_panels.back()->handle;
}

const char* LastToolkitError() {
    return g_lastError.c_str();
}

int DisplayPanel(int panel) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->widget == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    Quiet quiet;
    p->widget->show();
    if (p->parent != 0) {
        p->widget->raise(); // above its sibling panels
    } else if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        p->widget->raise(); // the offscreen platform has no stacking and says so
        p->widget->activateWindow();
    }
    return 0;
}

int HidePanel(int panel) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->widget == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    Quiet quiet;
    p->widget->hide();
    return 0;
}

int DiscardPanel(int panel) {
    Panel* p = FindPanel(panel);
    if (p == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    Quiet quiet;
    for (const auto& other : g_panels) {
        if (other != nullptr && other->parent == panel) {
            DiscardPanel(other->handle);
        }
    }
    QWidget* w = p->widget;
    g_panels[static_cast<std::size_t>(panel - 1)].reset();
    if (w != nullptr) {
        w->hide();
        // A callback of this panel may be running with its widget on the stack.
        if (g_dispatchDepth > 0) {
            w->deleteLater();
        } else {
            delete w;
        }
    }
    return 0;
}

int SetPanelAttribute(int panel, PanelAttr attr, int value) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->widget == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    Quiet quiet;
    QWidget* w = p->widget;
    switch (attr) {
    case PanelAttr::Top:
        w->move(w->x(), value);
        return 0;
    case PanelAttr::Left:
        w->move(value, w->y());
        return 0;
    case PanelAttr::Visible:
        w->setVisible(value != 0);
        return 0;
    case PanelAttr::Width:
    case PanelAttr::Height: {
        if (value < 1) {
            return TK_ERR_GENERAL;
        }
        const QSize size(attr == PanelAttr::Width ? value : w->width(),
                         attr == PanelAttr::Height ? value : w->height());
        if (p->parent == 0) {
            w->setFixedSize(size);
        } else {
            w->resize(size);
        }
        return 0;
    }
    }
    return TK_ERR_BAD_ATTRIBUTE;
}

int GetPanelAttribute(int panel, PanelAttr attr, int& value) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->widget == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    const QWidget* w = p->widget;
    switch (attr) {
    case PanelAttr::Top:
        value = w->y();
        return 0;
    case PanelAttr::Left:
        value = w->x();
        return 0;
    case PanelAttr::Visible:
        value = w->isHidden() ? 0 : 1;
        return 0;
    case PanelAttr::Width:
        value = w->width();
        return 0;
    case PanelAttr::Height:
        value = w->height();
        return 0;
    }
    return TK_ERR_BAD_ATTRIBUTE;
}

// --- control values -------------------------------------------------------------------

int SetCtrlVal(int panel, int control, int value) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    Quiet quiet;
    return SetIntValue(*l.control, value);
}

int SetCtrlVal(int panel, int control, double value) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    Quiet quiet;
    if (ShowsText(l.control->kind) && l.control->kind != Kind::Indicator) {
        SetShownText(*l.control, QString::number(value, 'g', 15));
        return 0;
    }
    if (!std::isfinite(value)) {
        return TK_ERR_GENERAL;
    }
    const double rounded = std::round(value);
    const int v = rounded <= INT_MIN   ? INT_MIN
                  : rounded >= INT_MAX ? INT_MAX
                                       : static_cast<int>(rounded);
    return SetIntValue(*l.control, v);
}

int SetCtrlVal(int panel, int control, const char* text) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (!ShowsText(l.control->kind) || l.control->kind == Kind::Indicator) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    Quiet quiet;
    SetShownText(*l.control, FromText(text));
    return 0;
}

int GetCtrlVal(int panel, int control, int& value) {
    const Lookup l = Find(panel, control);
    return l.error != 0 ? l.error : GetIntValue(*l.control, value);
}

int GetCtrlVal(int panel, int control, double& value) {
    int v = 0;
    const int result = GetCtrlVal(panel, control, v);
    if (result == 0) {
        value = v;
    }
    return result;
}

int GetCtrlVal(int panel, int control, char* text, std::size_t size) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind == Kind::Indicator && IndicatorPending(*l.control)) {
        return CopyOut(QString::number(l.control->value), text, size);
    }
    if (ShowsText(l.control->kind)) {
        return CopyOut(ShownText(*l.control), text, size);
    }
    int v = 0;
    const int result = GetIntValue(*l.control, v);
    return result != 0 ? result : CopyOut(QString::number(v), text, size);
}

int ResetTextBox(int panel, int control, const char* text) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind != Kind::TextBox) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    Quiet quiet;
    SetShownText(*l.control, FromText(text));
    return 0;
}

int ReplaceListItem(int panel, int control, int index, const char* label) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind != Kind::Ring) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    if (index < 0 || index >= static_cast<int>(l.control->entries.size())) {
        return TK_ERR_GENERAL;
    }
    Quiet quiet;
    l.control->entries[static_cast<std::size_t>(index)].label = FromText(label);
    static_cast<QComboBox*>(l.control->widget.data())->setItemText(index, FromText(label));
    return 0;
}

int GetNumListItems(int panel, int control, int& count) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind != Kind::Ring) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    count = static_cast<int>(l.control->entries.size());
    return 0;
}

// --- control attributes ---------------------------------------------------------------

int SetCtrlAttribute(int panel, int control, CtrlAttr attr, int value) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    Quiet quiet;
    return SetIntAttribute(*l.control, attr, value);
}

int SetCtrlAttribute(int panel, int control, CtrlAttr attr, const char* text) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    Quiet quiet;
    return SetTextAttribute(*l.control, attr, FromText(text));
}

int GetCtrlAttribute(int panel, int control, CtrlAttr attr, int& value) {
    const Lookup l = Find(panel, control);
    return l.error != 0 ? l.error : GetIntAttribute(*l.control, attr, value);
}

int GetCtrlAttribute(int panel, int control, CtrlAttr attr, char* text, std::size_t size) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    QString value;
    const int result = GetTextAttribute(*l.control, attr, value);
    return result != 0 ? result : CopyOut(value, text, size);
}

int NewCtrl(int panel, CtrlKind kind, const char* label, int top, int left) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->widget == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    if (kind != CtrlKind::TextMessage) {
        return TK_ERR_GENERAL;
    }
    Quiet quiet;
    layout::Control spec;
    spec.kind = Kind::TextMessage;
    spec.caption = FromText(label);
    spec.left = left;
    spec.top = top;
    // A generated name, unique in the panel.
    for (bool clash = true; clash;) {
        spec.name = QStringLiteral("TextMessage%1").arg(++g_messageCount);
        clash = false;
        for (const auto& c : p->controls) {
            clash = clash || c->name == spec.name;
        }
    }
    return AddControl(*p, spec).id;
}

int DisplayImageFile(int panel, int control, const char* path) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind != Kind::Picture) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    QPixmap picture;
    if (!picture.load(ResolveFile(FromText(path)))) {
        return TK_ERR_GENERAL;
    }
    auto* label = static_cast<QLabel*>(l.control->widget.data());
    if (picture.width() > label->width() || picture.height() > label->height()) {
        picture = picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    Quiet quiet;
    label->setPixmap(picture);
    return 0;
}

// --- strip charts and graphs ---------------------------------------------------------

namespace {

// The chart behind a control, or the error to return.
struct ChartLookup {
    ChartPlot* chart{nullptr};
    int error{0};
};

ChartLookup FindChart(int panel, int control, bool stripOnly, bool graphOnly = false) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return {nullptr, l.error};
    }
    const Kind k = l.control->kind;
    if (!IsChart(k) || (stripOnly && k != Kind::StripChart) || (graphOnly && k != Kind::Graph)) {
        return {nullptr, TK_ERR_BAD_ATTRIBUTE};
    }
    return {static_cast<ChartPlot*>(l.control->widget.data()), 0};
}

} // namespace

int PlotStripChart(int panel, int control, const double* values, int count) {
    const ChartLookup l = FindChart(panel, control, true);
    if (l.error != 0) {
        return l.error;
    }
    if (count < 0 || (values == nullptr && count > 0)) {
        return TK_ERR_GENERAL;
    }
    l.chart->plotStrip(values, count);
    return 0;
}

int ClearStripChart(int panel, int control) {
    const ChartLookup l = FindChart(panel, control, true);
    if (l.error != 0) {
        return l.error;
    }
    l.chart->clearStrip();
    return 0;
}

int SetTraceAttribute(int panel, int control, int trace, TraceAttr attr, int value) {
    const ChartLookup l = FindChart(panel, control, true);
    if (l.error != 0) {
        return l.error;
    }
    if (attr == TraceAttr::Color && !ValidRgb(value)) {
        return TK_ERR_GENERAL;
    }
    const bool ok = attr == TraceAttr::Color ? l.chart->setTraceColor(trace, value)
                                             : l.chart->setTraceVisible(trace, value != 0);
    return ok ? 0 : TK_ERR_GENERAL;
}

int SetAxisScalingMode(int panel, int control, Axis axis, ScaleMode mode, double min, double max) {
    const ChartLookup l = FindChart(panel, control, false);
    if (l.error != 0) {
        return l.error;
    }
    if (mode == ScaleMode::Manual && !(std::isfinite(min) && std::isfinite(max) && min < max)) {
        return TK_ERR_GENERAL;
    }
    l.chart->setAxisScaling(axis, mode, min, max);
    return 0;
}

int GetAxisScalingMode(int panel, int control, Axis axis, ScaleMode& mode, double& min,
                       double& max) {
    const ChartLookup l = FindChart(panel, control, false);
    if (l.error != 0) {
        return l.error;
    }
    l.chart->axisScaling(axis, mode, min, max);
    return 0;
}

int PlotXY(int panel, int control, const std::uint16_t* x, const std::uint16_t* y, int count,
           PlotStyle style, int color) {
    const ChartLookup l = FindChart(panel, control, false, true);
    if (l.error != 0) {
        return l.error;
    }
    if (count < 1 || x == nullptr || y == nullptr || !ValidRgb(color)) {
        return TK_ERR_GENERAL;
    }
    return l.chart->plotXY(x, y, count, style, color);
}

int DeleteGraphPlot(int panel, int control, int plotHandle) {
    const ChartLookup l = FindChart(panel, control, false, true);
    if (l.error != 0) {
        return l.error;
    }
    return l.chart->deletePlot(plotHandle) ? 0 : TK_ERR_GENERAL;
}

int GetNumGraphPlots(int panel, int control, int& count) {
    const ChartLookup l = FindChart(panel, control, false, true);
    if (l.error != 0) {
        return l.error;
    }
    count = l.chart->plotCount();
    return 0;
}

// --- event loop -----------------------------------------------------------------------

int RunUserInterface() {
    if (QApplication::instance() == nullptr) {
        return TK_ERR_NOT_STARTED;
    }
    if (g_runLoop != nullptr) {
        return TK_ERR_GENERAL;
    }
    QEventLoop loop;
    g_runLoop = &loop;
    const int code = loop.exec();
    g_runLoop = nullptr;
    return code;
}

// The loop notes the request at once but returns only when control is back in
// it, that is after every callback running (and every ProcessSystemEvents
// nested in them) has returned.
int QuitUserInterface(int code) {
    if (g_runLoop == nullptr) {
        return TK_ERR_GENERAL;
    }
    g_runLoop->exit(code);
    return 0;
}

int ProcessSystemEvents() {
    return ProcessSystemEvents(kIdleWaitMs / 1000.0);
}

int ProcessSystemEvents(double maxWaitSeconds) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (QApplication::instance() == nullptr || dispatcher == nullptr || g_wakeTimer == nullptr) {
        return TK_ERR_NOT_STARTED;
    }
    if (dispatcher->processEvents(QEventLoop::AllEvents) || !(maxWaitSeconds > 0.0)) {
        return 0;
    }
    // Nothing was pending: sleep until something arrives (input, a serial
    // notifier, a posted event) or the wake timer ends the wait. Rounded up,
    // so a caller waiting for its time-out wakes just after it, not before.
    constexpr double kLongestWait = 3600.0;
    const double ms = std::ceil(std::min(maxWaitSeconds, kLongestWait) * 1000.0);
    g_wakeTimer->start(static_cast<int>(ms));
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    g_wakeTimer->stop();
    return 0;
}

// --- file dialog --------------------------------------------------------------------

int FileSelectPopup(const FileSelectOptions& options, char* path, std::size_t size) {
    if (path == nullptr || size == 0) {
        return TK_ERR_GENERAL;
    }
    int result = VAL_NO_FILE_SELECTED;
    QString chosen;
    if (!g_fileAnswers.empty()) {
        result = g_fileAnswers.front().first;
        chosen = QString::fromStdString(g_fileAnswers.front().second);
        g_fileAnswers.pop_front();
    } else {
        if (QApplication::instance() == nullptr) {
            return TK_ERR_NOT_STARTED;
        }
        const QString filter = FromText(options.filter);
        FileDialog dialog(nullptr, FromText(options.title), FromText(options.directory), filter);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setOption(QFileDialog::ReadOnly, !options.allowMakeDirectory);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(options.button == FileButton::Load ? QFileDialog::AcceptOpen
                                                                : QFileDialog::AcceptSave);
        const char* label = options.button == FileButton::Load   ? "Load"
                            : options.button == FileButton::Save ? "Save"
                                                                 : "OK";
        dialog.setLabelText(QFileDialog::Accept, QString::fromLatin1(label));
        dialog.selectFile(FromText(options.defaultName));
        if (options.restrictExtension) {
            dialog.requiredSuffix = FilterSuffix(filter);
            dialog.setDefaultSuffix(dialog.requiredSuffix);
        }
        if (options.restrictDirectory) {
            const QString start = dialog.directory().absolutePath();
            QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                             [&dialog, start](const QString& dir) {
                                 if (QDir(dir) != QDir(start)) {
                                     dialog.setDirectory(start);
                                 }
                             });
        }
        if (!options.allowCancel) {
            if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
                if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel)) {
                    cancel->hide(); // Escape still cancels: the result is then 0
                }
            }
        }
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return VAL_NO_FILE_SELECTED;
        }
        chosen = QDir::toNativeSeparators(dialog.selectedFiles().first());
        result = QFileInfo::exists(chosen) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
    }
    if (result <= 0) {
        return result;
    }
    // The caller's path stays as it was unless the whole choice fits.
    if (static_cast<std::size_t>(chosen.toUtf8().size()) >= size) {
        return TK_ERR_GENERAL;
    }
    return CopyOut(chosen, path, size) == 0 ? result : TK_ERR_GENERAL;
}

// --- test hooks -------------------------------------------------------------------------

void QueueFileSelectAnswer(int result, const char* path) {
    g_fileAnswers.emplace_back(result, path != nullptr ? path : "");
}

int CallCtrlCallback(int panel, int control, int event) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->callback == nullptr) {
        return 0;
    }
    ++g_dispatchDepth;
    const int result = l.control->callback(panel, control, event, nullptr);
    --g_dispatchDepth;
    return result;
}

int CallPanelCallback(int panel, int event) {
    Panel* p = FindPanel(panel);
    if (p == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    if (p->callback == nullptr) {
        return 0;
    }
    ++g_dispatchDepth;
    const int result = p->callback(panel, event, nullptr);
    --g_dispatchDepth;
    return result;
}

int PanelHandleByResource(int resourceNumber) {
    for (const auto& p : g_panels) {
        if (p != nullptr && p->resource == resourceNumber) {
            return p->handle;
        }
    }
    return TK_ERR_NO_PANEL;
}

// --- toolkit_qt.h -----------------------------------------------------------------------

QWidget* PanelWidget(int panel) {
    Panel* p = FindPanel(panel);
    return p != nullptr ? p->widget.data() : nullptr;
}

QWidget* ControlWidget(int panel, int control) {
    Control* c = FindControl(panel, control);
    return c != nullptr ? c->widget.data() : nullptr;
}

QLabel* CaptionLabel(int panel, int control) {
    Control* c = FindControl(panel, control);
    return c != nullptr ? c->caption.data() : nullptr;
}

QCustomPlot* ChartWidget(int panel, int control) {
    Control* c = FindControl(panel, control);
    return c != nullptr && IsChart(c->kind) ? static_cast<ChartPlot*>(c->widget.data()) : nullptr;
}

QCPGraph* StripChartTrace(int panel, int control, int trace) {
    Control* c = FindControl(panel, control);
    return c != nullptr && c->kind == Kind::StripChart
               ? static_cast<ChartPlot*>(c->widget.data())->traceGraph(trace)
               : nullptr;
}

QCPCurve* GraphPlotCurve(int panel, int control, int plotHandle) {
    Control* c = FindControl(panel, control);
    return c != nullptr && c->kind == Kind::Graph
               ? static_cast<ChartPlot*>(c->widget.data())->curve(plotHandle)
               : nullptr;
}
