// The kinds of control, each described once: the widget it makes, where its
// caption shows, the text and value it holds, the attributes it takes and the
// events it raises. Building a control from its layout entry reads the same
// table.
#include "platform/charts.h"
#include "platform/color.h"
#include "platform/toolkit_private.h"
#include "platform/toolkit_widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace toolkit {
namespace {

// A text the program shows, not an input: read only, no frame, no focus, set
// off from the panel by a shade of its own.
void ShowAsDisplay(QLineEdit* e) {
    e->setReadOnly(true);
    e->setFrame(false);
    e->setFocusPolicy(Qt::NoFocus);
    QPalette shade = e->palette();
    // Sets the input area's shade from the panel's own window colour, made about 6% darker
    // (darker(106) divides the brightness by 1.06), so a window grey of brightness 240 shows the
    // text on about 226.
    shade.setColor(QPalette::Base, shade.color(QPalette::Window).darker(106));
    e->setPalette(shade);
}

// --- how the widgets hold captions, texts and values ------------------------------

template <typename W> W* As(Control& c) {
    // Casts without a check: the caller must pass a control whose row made a widget of type W,
    // which the table keeps by pairing each accessor with its kind's make.
    return static_cast<W*>(c.widget.data());
}
template <typename W> const W* As(const Control& c) {
    return static_cast<const W*>(c.widget.data());
}

void SetLabelCaption(Control& c, const QString& text) {
    // An empty caption removes the label; the QPointer then reads null, so Caption gives an empty
    // text and PlaceCaption does nothing until a new caption makes a label again.
    if (text.isEmpty()) {
        delete c.caption;
        return;
    }
    if (c.caption == nullptr) {
        // The label's parent is the control's parent (the panel), not the control, so it can sit
        // outside the control's rectangle. Its font is one point smaller but never below 7 points:
        // 9 pt gives 8 pt, while 7.5 pt gives 7. As buddy, its mnemonic moves the focus to the
        // control.
        c.caption = new QLabel(c.widget->parentWidget());
        QFont f = c.caption->font();
        f.setPointSizeF(std::max(7.0, f.pointSizeF() - 1));
        c.caption->setFont(f);
        c.caption->setBuddy(c.widget);
    }
    c.caption->setText(text);
    // Placed after the text is set, so adjustSize in PlaceCaption fits the new text before the
    // label is moved above the control.
    PlaceCaption(c);
}

// Texts and colours of widgets that name them text() and color().
template <typename W> QString TextOf(const Control& c) {
    return As<W>(c)->text();
}
template <typename W> void SetTextOf(Control& c, const QString& text) {
    As<W>(c)->setText(text);
}
template <typename W> QColor ColorOf(const Control& c) {
    return As<W>(c)->color();
}
template <typename W> void SetColorOf(Control& c, QColor color) {
    As<W>(c)->setColor(color);
}

int Checked(const Control& c, int& value) {
    // Never fails; a checked button reads 1 and an unchecked one 0.
    value = As<QAbstractButton>(c)->isChecked() ? 1 : 0;
    return 0;
}
int SetChecked(Control& c, int value) {
    As<QAbstractButton>(c)->setChecked(value != 0);
    return 0;
}

int RingValue(const Control& c, int& value) {
    // The combo's items were added in the order of c.entries, so an index maps straight to an
    // entry: with entry values {10, 20, 30}, index 2 gives 30. Index -1 (an empty ring) is an
    // error.
    const int index = As<QComboBox>(c)->currentIndex();
    if (index < 0 || index >= static_cast<int>(c.entries.size())) {
        return TK_ERR_GENERAL;
    }
    value = c.entries[static_cast<std::size_t>(index)].value;
    return 0;
}
int SetRingValue(Control& c, int value) {
    // The first entry with the value is picked. Qt's activated signal comes only from the
    // operator, so setting the index here raises no commit.
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        if (c.entries[i].value == value) {
            As<QComboBox>(c)->setCurrentIndex(static_cast<int>(i));
            return 0;
        }
    }
    return TK_ERR_GENERAL; // no entry has that value
}

int NumericValue(const Control& c, int& value) {
    value = As<QSpinBox>(c)->value();
    return 0;
}
int SetNumericValue(Control& c, int value) {
    As<QSpinBox>(c)->setValue(value); // limited to min..max
    return 0;
}

// An indicator's value is its own; the widget shows it at a readable rate.
int IndicatorValue(const Control& c, int& value) {
    // The value is read from the Control, not the widget, so a value just set reads back at once
    // even while the widget still shows an older one.
    value = c.value;
    return 0;
}
int SetIndicatorValue(Control& c, int value) {
    // Clamped to the layout's range: with min 0 and max 100, 150 is kept as 100. std::clamp needs
    // min not above max.
    c.value = std::clamp(value, c.min, c.max);
    ShowIndicatorLater(c);
    return 0;
}

void SetLineText(Control& c, const QString& text) {
    As<QLineEdit>(c)->setText(text);
    As<QLineEdit>(c)->setCursorPosition(0); // show the start of a long text
}
QString BoxText(const Control& c) {
    return As<QPlainTextEdit>(c)->toPlainText();
}
void SetBoxText(Control& c, const QString& text) {
    As<QPlainTextEdit>(c)->setPlainText(text);
}

int LedOn(const Control& c, int& value) {
    value = As<LedWidget>(c)->isOn() ? 1 : 0;
    return 0;
}
int SetLedOn(Control& c, int value) {
    As<LedWidget>(c)->setOn(value != 0);
    return 0;
}

QString ChartTitle(const Control& c) {
    // ChartOf is null for kinds other than charts, so these accessors are only given to the strip
    // chart and graph rows.
    return ChartOf(c)->title();
}
void SetChartTitle(Control& c, const QString& text) {
    ChartOf(c)->setTitle(text);
}
QString GraphQuantity(const Control& c) {
    return ChartOf(c)->axisName(Axis::Y);
}
void SetGraphQuantity(Control& c, const QString& text) {
    ChartOf(c)->setAxisName(Axis::Y, text);
}

QWidget* MakeChart(const layout::Control& entry, QWidget* parent) {
    // Shared by strip charts and graphs; the plot itself reads from the entry which of the two it
    // is.
    return new ChartPlot(parent, entry);
}

// --- the kinds ----------------------------------------------------------------------

// A push button, a checkable button or a radio button raises a left click on
// the mouse press. A push button commits on the click; a toggling one changes
// value and commits whenever its state changes other than by the program: a
// click, a key, or an assistive tool's toggle action, which clicks nothing.
constexpr Events kPressClick{.leftClickOnPress = true, .commit = Signal::Clicked};
constexpr Events kPressToggle{
    .leftClickOnPress = true, .commit = Signal::Toggled, .valueChanged = true};

// In the order of layout::Kind.
constexpr KindTraits kKinds[] = {
    {.kind = Kind::Command,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         return new QPushButton(entry.caption, parent);
     },
     .caption = TextOf<QAbstractButton>,
     .setCaption = SetTextOf<QAbstractButton>,
     .captionNames = true,
     .events = kPressClick},
    {.kind = Kind::Toggle,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         auto* b = new ToggleButton(entry.caption, parent);
         b->setCheckable(true);
         // The state is set while the widget is made, before AddControl connects its signals, so
         // the initial value raises no event.
         b->setChecked(entry.value != 0);
         return b;
     },
     .caption = TextOf<QAbstractButton>,
     .setCaption = SetTextOf<QAbstractButton>,
     .captionNames = true,
     .holds = Holds::Integer,
     .setInt = SetChecked,
     .getInt = Checked,
     .events = kPressToggle},
    {.kind = Kind::Radio,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         auto* b = new QRadioButton(entry.caption, parent);
         b->setAutoExclusive(false); // the program keeps its radio buttons exclusive
         b->setChecked(entry.value != 0);
         return b;
     },
     .caption = TextOf<QAbstractButton>,
     .setCaption = SetTextOf<QAbstractButton>,
     .captionNames = true,
     .holds = Holds::Integer,
     .setInt = SetChecked,
     .getInt = Checked,
     .events = kPressToggle},
    {.kind = Kind::Ring,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         auto* r = new RingBox(parent);
         // Each item carries its value as item data. Where values repeat, the last matching entry
         // is selected here, while SetRingValue picks the first.
         for (const layout::RingEntry& e : entry.entries) {
             r->addItem(e.label, e.value);
             if (e.value == entry.value) {
                 r->setCurrentIndex(r->count() - 1);
             }
         }
         return r;
     },
     .captionLabel = true,
     .captionNames = true,
     .holds = Holds::Integer,
     .setInt = SetRingValue,
     .getInt = RingValue,
     .events = {.commit = Signal::Activated, .valueChanged = true}},
    {.kind = Kind::Numeric,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         auto* n = new NumericBox(parent);
         // The range is set before the value; otherwise a value is clamped to QSpinBox's default
         // range of 0 to 99, so 500 would become 99.
         n->setRange(entry.min, entry.max);
         n->setValue(entry.value);
         return n;
     },
     .captionLabel = true,
     .captionNames = true,
     .holds = Holds::Integer,
     .setInt = SetNumericValue,
     .getInt = NumericValue,
     .events = {.commit = Signal::EntryFinished, .valueChanged = true}},
    {.kind = Kind::Indicator,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         // Starts out showing the digits of the layout's value, right aligned as numbers are.
         auto* e = new QLineEdit(QString::number(entry.value), parent);
         ShowAsDisplay(e);
         e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
         return e;
     },
     .captionLabel = true,
     .showsText = true,
     .text = TextOf<QLineEdit>,
     .setText = SetLineText,
     .holds = Holds::Integer,
     .setInt = SetIndicatorValue,
     .getInt = IndicatorValue},
    {.kind = Kind::String,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         auto* e = new TextDisplay(entry.text, parent);
         ShowAsDisplay(e);
         return e;
     },
     .captionLabel = true,
     .showsText = true,
     .text = TextOf<QLineEdit>,
     .setText = SetLineText,
     .holds = Holds::Text},
    {.kind = Kind::TextBox,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         auto* t = new QPlainTextEdit(entry.text, parent);
         t->setReadOnly(true);
         // Without a horizontal scroll bar, long lines are wrapped to the box's width.
         t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         // Shown to be read (and copied by the mouse), not a stop of Tab.
         t->setFocusPolicy(Qt::ClickFocus);
         return t;
     },
     .captionLabel = true,
     .showsText = true,
     .text = BoxText,
     .setText = SetBoxText,
     .holds = Holds::Text},
    {.kind = Kind::Led,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         // A negative layout colour takes the default green; on and off come from the layout's
         // value.
         return new LedWidget(entry.caption, Rgb(entry.color >= 0 ? entry.color : 0x00C000),
                              entry.value != 0, parent);
     },
     .caption = TextOf<LedWidget>,
     .setCaption = SetTextOf<LedWidget>,
     .captionNames = true,
     .holds = Holds::Integer,
     .setInt = SetLedOn,
     .getInt = LedOn,
     .color = ColorOf<LedWidget>,
     .setColor = SetColorOf<LedWidget>},
    {.kind = Kind::StripChart,
     .make = MakeChart,
     .caption = ChartTitle,
     .setCaption = SetChartTitle,
     .captionNames = true,
     .chart = true},
    // A graph's caption is the quantity it shows, its Y axis title; its
    // accessible name stays its title from the layout.
    {.kind = Kind::Graph,
     .make = MakeChart,
     .caption = GraphQuantity,
     .setCaption = SetGraphQuantity,
     .chart = true},
    {.kind = Kind::Picture,
     .make = [](const layout::Control&, QWidget* parent) -> QWidget* {
         auto* l = new QLabel(parent);
         l->setAlignment(Qt::AlignCenter);
         return l;
     },
     .captionLabel = true,
     .captionNames = true},
    {.kind = Kind::Decoration,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         // A negative layout colour takes the default grey fill.
         return new FillWidget(Rgb(entry.color >= 0 ? entry.color : 0xC0C0C0), parent);
     },
     .captionLabel = true,
     .captionNames = true,
     .color = ColorOf<FillWidget>,
     .setColor = SetColorOf<FillWidget>},
    {.kind = Kind::Label,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         auto* l = new QLabel(entry.caption, parent);
         QFont bold = l->font();
         bold.setBold(true);
         l->setFont(bold);
         return l;
     },
     .caption = TextOf<QLabel>,
     .setCaption = SetTextOf<QLabel>,
     .captionNames = true,
     .showsText = true,
     .text = TextOf<QLabel>,
     .setText = SetTextOf<QLabel>,
     .textRole = QPalette::WindowText,
     .backgroundRole = QPalette::Window},
    {.kind = Kind::Table, .make = MakeTable, .captionLabel = true, .captionNames = true},
    // Made at run time; its caption is the text it shows.
    {.kind = Kind::TextMessage,
     .make = [](const layout::Control& entry, QWidget* parent) -> QWidget* {
         return new QLabel(entry.caption, parent);
     },
     .caption = ShownText,
     .setCaption = SetShownText,
     .showsText = true,
     .text = TextOf<QLabel>,
     .setText = SetTextOf<QLabel>,
     .sizesToText = true,
     .textRole = QPalette::WindowText,
     .backgroundRole = QPalette::Window,
     .holds = Holds::Text},
};

constexpr bool InKindOrder() {
    // Checks that each row's kind equals its index, and that there is exactly one row per kind up
    // to TextMessage. Traits indexes the table directly, so a kind added to layout::Kind without
    // its row fails to compile.
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        if (kKinds[i].kind != static_cast<Kind>(i)) {
            return false;
        }
    }
    return std::size(kKinds) == static_cast<std::size_t>(Kind::TextMessage) + 1;
}
static_assert(InKindOrder(), "one row per kind, in the order of layout::Kind");

const KindTraits& Traits(Kind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}

} // namespace

// --- building controls ------------------------------------------------------------------

QString Caption(const Control& c) {
    // Every row that has no captionLabel gives caption accessors, so the call below always has a
    // function.
    if (c.kind->captionLabel) {
        return c.caption != nullptr ? c.caption->text() : QString();
    }
    return c.kind->caption(c);
}

// For a text message, setCaption is SetShownText, which names the widget by its text; the graph
// does not set captionNames, so its accessible name stays the layout's title.
void SetCaption(Control& c, const QString& text) {
    if (c.kind->captionLabel) {
        SetLabelCaption(c, text);
    } else {
        c.kind->setCaption(c, text);
    }
    if (c.kind->captionNames) {
        c.widget->setAccessibleName(text);
    }
}

QString ShownText(const Control& c) {
    // Kinds that show no text read as empty.
    return c.kind->text != nullptr ? c.kind->text(c) : QString();
}

void SetShownText(Control& c, const QString& text) {
    // A kind without setText takes no text and changes nothing. The accessible name follows the
    // shown text whenever it changes.
    if (c.kind->setText == nullptr) {
        return;
    }
    c.kind->setText(c, text);
    if (c.kind->sizesToText) {
        c.widget->adjustSize();
    }
    c.widget->setAccessibleName(text);
}

void PlaceCaption(Control& c) {
    // The caption's bottom meets the control's top, with their left edges aligned: a control at y
    // 50 under a caption 14 high puts the caption at y 36. Near the top it stops at 0: a control
    // at y 5 gets its caption at 0, overlapping it.
    if (c.caption == nullptr) {
        return;
    }
    c.caption->adjustSize();
    c.caption->move(c.widget->x(), std::max(0, c.widget->y() - c.caption->height()));
    // isHidden reads the control's own hidden state, so the caption follows it even before the
    // panel is shown.
    c.caption->setVisible(!c.widget->isHidden());
    c.caption->setEnabled(c.widget->isEnabled());
}

void FollowPanelSize(Panel& p) {
    const QSize size = p.widget->size();
    // Controls move by the change from the designed size. With designed 400x300, laidOut 400x300
    // and a new size of 500x360, from is 0x0 and to is 100x60; laidOut takes the new size before
    // the controls follow it.
    if (size == p.laidOut) {
        return;
    }
    const QSize from = p.laidOut - p.designed;
    const QSize to = size - p.designed;
    p.laidOut = size;
    for (const auto& c : p.controls) {
        // Null entries and controls whose edges are all fixed keep their geometry.
        if (c == nullptr || c->widget == nullptr || c->edges.Fixed()) {
            continue;
        }
        c->widget->setGeometry(layout::Follow(c->edges, c->widget->geometry(), from, to));
        // The caption is placed after its control moves, so it stays above it.
        PlaceCaption(*c);
    }
}

Control& AddControl(Panel& p, const layout::Control& entry) {
    const KindTraits& kind = Traits(entry.kind);
    auto c = std::make_unique<Control>();
    c->panel = p.handle;
    // Ids count from 1 in the order controls are added, so a control's id is its index + 1, as
    // Panel's lookups expect.
    c->id = static_cast<int>(p.controls.size()) + 1;
    c->kind = &kind;
    c->name = entry.name;
    c->min = entry.min;
    c->max = entry.max;
    c->value = entry.value;
    c->entries = entry.entries;
    c->edges = entry.edges;
    c->focusTo = entry.focusTo;
    QWidget* w = kind.make(entry, p.widget);
    // The widget is stored before naming it, since ShownText below reads the text through
    // c->widget.
    c->widget = w;
    w->setObjectName(entry.name);
    w->setAccessibleDescription(entry.name);
    w->setAccessibleName(kind.showsText ? ShownText(*c) : entry.caption);
    // A kind that sizes to its text uses only the layout's position; its width and height are
    // ignored.
    if (kind.sizesToText) {
        w->move(entry.left, entry.top);
        w->adjustSize();
    } else {
        w->setGeometry(entry.left, entry.top, entry.width, entry.height);
    }
    w->setEnabled(!entry.dimmed);
    w->setVisible(entry.visible);
    if (kind.captionLabel) {
        // Made after position, enabled state and visibility are set, since PlaceCaption copies
        // them into the label.
        SetLabelCaption(*c, entry.caption);
    }
    if (!entry.callback.isEmpty()) {
        // An unknown callback name leaves the control without a callback; an empty name never
        // looks one up.
        const auto it = g_callbacks.find(entry.callback.toStdString());
        c->callback = it != g_callbacks.end() ? it->second.control : nullptr;
    }
    // Connected last, once the initial state is set, so building the control raises no events.
    ConnectEvents(*c);
    p.controls.push_back(std::move(c));
    // The unique_ptr keeps the Control's address when the vector grows, so the returned reference
    // stays valid.
    return *p.controls.back();
}

} // namespace toolkit
