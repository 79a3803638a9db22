// Control values and attributes, read and written through each kind's
// description (toolkit_kinds.cpp).
#include "platform/charts.h"
#include "platform/color.h"
#include "platform/toolkit_private.h"

#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

// Indicators redraw their text at most this often. Live displays get a new
// value with every answer (about 27 a second); nobody reads numbers changing
// faster than this, and each redraw lays out and paints text.
constexpr int kIndicatorRefreshMs = 100;

QTimer* g_indicatorTimer = nullptr;   // shows pending indicator values
QElapsedTimer g_sinceIndicatorsShown; // invalid until they were first shown
// Indicators whose new value is not on screen yet (panel handle, control id).
std::vector<std::pair<int, int>> g_indicatorsToShow;

// Writes the pending indicator values into their widgets.
void ShowPendingIndicators() {
    g_sinceIndicatorsShown.start();
    std::vector<std::pair<int, int>> pending;
    pending.swap(g_indicatorsToShow);
    for (auto [panel, id] : pending) {
        if (Control* c = FindControl(panel, id); c != nullptr) {
            const QString text = QString::number(c->value);
            if (ShownText(*c) != text) {
                SetShownText(*c, text);
            }
        }
    }
}

bool IndicatorPending(const Control& c) {
    return std::find(g_indicatorsToShow.begin(), g_indicatorsToShow.end(),
                     std::pair<int, int>{c.panel, c.id}) != g_indicatorsToShow.end();
}

int SetIntValue(Control& c, int value) {
    QSignalBlocker block(c.widget);
    switch (c.kind->holds) {
    case Holds::Integer:
        return c.kind->setInt(c, value);
    case Holds::Text:
        SetShownText(c, QString::number(value));
        return 0;
    case Holds::Nothing:
        break;
    }
    return TK_ERR_BAD_ATTRIBUTE;
}

// --- attributes ---------------------------------------------------------------------

bool IsTextAttribute(CtrlAttr attr) {
    return attr == CtrlAttr::Caption || attr == CtrlAttr::TextFont || attr == CtrlAttr::XName ||
           attr == CtrlAttr::YName;
}

// Whether the attribute applies to that kind of control at all.
bool Applies(const KindTraits& kind, CtrlAttr attr) {
    switch (attr) {
    case CtrlAttr::TextFont:
    case CtrlAttr::TextBold:
    case CtrlAttr::TextPointSize:
    case CtrlAttr::TextColor:
    case CtrlAttr::TextBgColor:
        return kind.showsText;
    case CtrlAttr::Color:
        return kind.color != nullptr;
    case CtrlAttr::PointsPerScreen:
    case CtrlAttr::NumTraces:
        return kind.kind == Kind::StripChart;
    case CtrlAttr::XName:
    case CtrlAttr::YName:
        return kind.chart;
    default:
        return true;
    }
}

void SetPaletteColor(QWidget* w, QPalette::ColorRole role, int rgb) {
    QPalette pal = w->palette();
    pal.setColor(role, Rgb(rgb));
    w->setPalette(pal);
}

void ChangeFont(Control& c, const QFont& font) {
    c.widget->setFont(font);
    if (c.kind->sizesToText) {
        c.widget->adjustSize();
    }
}

Axis AxisOf(CtrlAttr attr) {
    return attr == CtrlAttr::XName ? Axis::X : Axis::Y;
}

// A control dimmed while it has the focus would hand it to the next one in
// the Tab order, and a numeric field taking it so has its text selected, for
// the next key to overwrite. So the focus goes to the control the layout
// names for it (a Run button's Stop), or waits on the panel, and goes back to
// the control when it is undimmed, if it still lies there. The focus counts
// as the control's when the control is its window's focus widget, whether
// or not that window is the active one: another window of the program (the
// line monitor) may be.
QPointer<QWidget> g_focusParkedFrom;
QPointer<QWidget> g_focusParkedOn;

bool HoldsFocus(const QWidget* w) {
    const QWidget* f = w->window()->focusWidget();
    return f != nullptr && (f == w || w->isAncestorOf(f));
}

// The control that takes the focus while c is dimmed, if it can take it now.
QWidget* FocusHeir(const Control& c) {
    const Panel* p = FindPanel(c.panel);
    if (c.focusTo.isEmpty() || p == nullptr) {
        return nullptr;
    }
    for (const auto& other : p->controls) {
        QWidget* w = other != nullptr && other->name == c.focusTo ? other->widget.data() : nullptr;
        if (w != nullptr && w->isEnabled() && !w->isHidden()) {
            return w;
        }
    }
    return nullptr;
}

void SetDimmed(Control& c, bool dimmed) {
    QWidget* w = c.widget;
    QWidget* panel = w->parentWidget();
    if (dimmed && panel != nullptr && w->isEnabled() && HoldsFocus(w)) {
        QWidget* heir = FocusHeir(c);
        g_focusParkedFrom = w;
        g_focusParkedOn = heir != nullptr ? heir : panel;
        g_focusParkedOn->setFocus(Qt::OtherFocusReason);
    }
    w->setEnabled(!dimmed);
    if (!dimmed && g_focusParkedFrom == w) {
        g_focusParkedFrom = nullptr;
        if (panel != nullptr && g_focusParkedOn != nullptr &&
            panel->window()->focusWidget() == g_focusParkedOn) {
            w->setFocus(Qt::OtherFocusReason);
        }
    }
    PlaceCaption(c);
}

int SetIntAttribute(Control& c, CtrlAttr attr, int value) {
    QWidget* w = c.widget;
    switch (attr) {
    case CtrlAttr::Dimmed:
        SetDimmed(c, value != 0);
        return 0;
    case CtrlAttr::Visible:
        w->setVisible(value != 0);
        PlaceCaption(c);
        return 0;
    case CtrlAttr::Top:
        w->move(w->x(), value);
        PlaceCaption(c);
        OrderTabs(w->window());
        return 0;
    case CtrlAttr::Left:
        w->move(value, w->y());
        PlaceCaption(c);
        OrderTabs(w->window());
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
        if (!ValidRgb(value)) {
            return TK_ERR_GENERAL;
        }
        if (attr == CtrlAttr::TextColor) {
            SetPaletteColor(w, c.kind->textRole, value);
        } else {
            SetPaletteColor(w, c.kind->backgroundRole, value);
            w->setAutoFillBackground(true);
        }
        return 0;
    case CtrlAttr::Color:
        if (!ValidRgb(value)) {
            return TK_ERR_GENERAL;
        }
        c.kind->setColor(c, Rgb(value));
        return 0;
    case CtrlAttr::PointsPerScreen:
        return ChartOf(c)->setPointsPerScreen(value) ? 0 : TK_ERR_GENERAL;
    case CtrlAttr::NumTraces:
        return ChartOf(c)->setTraceCount(value) ? 0 : TK_ERR_GENERAL;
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
        value = w->font().bold() ? 1 : 0;
        return 0;
    case CtrlAttr::TextPointSize: {
        const QFont f = w->font();
        value = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
        return 0;
    }
    case CtrlAttr::TextColor:
        value = ToRgb(w->palette().color(c.kind->textRole));
        return 0;
    case CtrlAttr::TextBgColor:
        value = ToRgb(w->palette().color(c.kind->backgroundRole));
        return 0;
    case CtrlAttr::Color:
        value = ToRgb(c.kind->color(c));
        return 0;
    case CtrlAttr::PointsPerScreen:
        value = ChartOf(c)->pointsPerScreen();
        return 0;
    case CtrlAttr::NumTraces:
        value = ChartOf(c)->traceCount();
        return 0;
    default:
        return TK_ERR_BAD_ATTRIBUTE; // a text attribute
    }
}

int SetTextAttribute(Control& c, CtrlAttr attr, const QString& text) {
    switch (attr) {
    case CtrlAttr::Caption:
        SetCaption(c, text);
        return 0;
    case CtrlAttr::TextFont: {
        if (text.isEmpty()) {
            return TK_ERR_GENERAL;
        }
        QFont f = c.widget->font();
        f.setFamily(text == QLatin1String("NIApp") ? QApplication::font().family() : text);
        ChangeFont(c, f);
        return 0;
    }
    case CtrlAttr::XName:
    case CtrlAttr::YName:
        ChartOf(c)->setAxisName(AxisOf(attr), text);
        return 0;
    default:
        return TK_ERR_BAD_ATTRIBUTE; // an integer attribute
    }
}

int GetTextAttribute(const Control& c, CtrlAttr attr, QString& text) {
    switch (attr) {
    case CtrlAttr::Caption:
        text = Caption(c);
        return 0;
    case CtrlAttr::TextFont:
        text = c.widget->font().family();
        return 0;
    case CtrlAttr::XName:
    case CtrlAttr::YName:
        text = ChartOf(c)->axisName(AxisOf(attr));
        return 0;
    default:
        return TK_ERR_BAD_ATTRIBUTE; // an integer attribute
    }
}

// The control for an attribute call, or the error to return.
Lookup FindFor(int panel, int control, CtrlAttr attr, bool text) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l;
    }
    if (IsTextAttribute(attr) != text || !Applies(*l.control->kind, attr)) {
        return {nullptr, TK_ERR_BAD_ATTRIBUTE};
    }
    return l;
}

} // namespace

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

void StartIndicators() {
    if (g_indicatorTimer == nullptr) {
        g_indicatorTimer = new QTimer(QApplication::instance());
        g_indicatorTimer->setSingleShot(true);
        QObject::connect(g_indicatorTimer, &QTimer::timeout, &ShowPendingIndicators);
    }
}

void StopIndicators() {
    delete g_indicatorTimer;
    g_indicatorTimer = nullptr;
    g_indicatorsToShow.clear();
}

} // namespace toolkit

using namespace toolkit;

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
    if (l.control->kind->holds == Holds::Text) {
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
    if (l.control->kind->holds != Holds::Text) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    Quiet quiet;
    SetShownText(*l.control, FromText(text));
    return 0;
}

int GetCtrlVal(int panel, int control, int& value) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind->holds != Holds::Integer) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    return l.control->kind->getInt(*l.control, value);
}

int GetCtrlVal(int panel, int control, double& value) {
    int v = 0;
    const int result = GetCtrlVal(panel, control, v);
    if (result == 0) {
        value = v;
    }
    return result;
}

// An integer is given as its digits, an indicator's too, though its widget
// may not show the newest value yet.
int GetCtrlVal(int panel, int control, char* text, std::size_t size) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind->holds == Holds::Text) {
        return CopyOut(ShownText(*l.control), text, size);
    }
    int v = 0;
    const int result = GetCtrlVal(panel, control, v);
    return result != 0 ? result : CopyOut(QString::number(v), text, size);
}

int ResetTextBox(int panel, int control, const char* text) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind->kind != Kind::TextBox) {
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
    if (l.control->kind->kind != Kind::Ring) {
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

int ClearListCtrl(int panel, int control) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind->kind != Kind::Ring) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    Quiet quiet;
    l.control->entries.clear();
    static_cast<QComboBox*>(l.control->widget.data())->clear();
    return 0;
}

int InsertListItem(int panel, int control, const char* label, int value, bool dimmed) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind->kind != Kind::Ring) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    Quiet quiet;
    auto* ring = static_cast<QComboBox*>(l.control->widget.data());
    l.control->entries.push_back({FromText(label), value});
    ring->addItem(FromText(label), value);
    if (dimmed) {
        if (auto* model = qobject_cast<QStandardItemModel*>(ring->model())) {
            QStandardItem* item = model->item(ring->count() - 1);
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        }
    }
    return 0;
}

int GetNumListItems(int panel, int control, int& count) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind->kind != Kind::Ring) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    count = static_cast<int>(l.control->entries.size());
    return 0;
}

// --- control attributes ---------------------------------------------------------------

int SetCtrlAttribute(int panel, int control, CtrlAttr attr, int value) {
    const Lookup l = FindFor(panel, control, attr, false);
    if (l.error != 0) {
        return l.error;
    }
    Quiet quiet;
    return SetIntAttribute(*l.control, attr, value);
}

int SetCtrlAttribute(int panel, int control, CtrlAttr attr, const char* text) {
    const Lookup l = FindFor(panel, control, attr, true);
    if (l.error != 0) {
        return l.error;
    }
    Quiet quiet;
    return SetTextAttribute(*l.control, attr, FromText(text));
}

int GetCtrlAttribute(int panel, int control, CtrlAttr attr, int& value) {
    const Lookup l = FindFor(panel, control, attr, false);
    return l.error != 0 ? l.error : GetIntAttribute(*l.control, attr, value);
}

int GetCtrlAttribute(int panel, int control, CtrlAttr attr, char* text, std::size_t size) {
    const Lookup l = FindFor(panel, control, attr, true);
    if (l.error != 0) {
        return l.error;
    }
    QString value;
    const int result = GetTextAttribute(*l.control, attr, value);
    return result != 0 ? result : CopyOut(value, text, size);
}

int SetActiveCtrl(int panel, int control) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    QWidget* w = l.control->widget;
    if (w == nullptr || !w->isEnabled() || (w->focusPolicy() & Qt::TabFocus) == 0) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    Quiet quiet;
    w->setFocus(Qt::OtherFocusReason);
    return 0;
}
