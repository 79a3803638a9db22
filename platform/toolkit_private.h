// What the files of the GUI toolkit layer share (private to platform/, never
// included by the program): the description of each kind of control, the
// panels and controls loaded, their lookups, and the hooks between the parts.
//
//   toolkit.cpp          run-time, callbacks, panels, lookups, test hooks
//   toolkit_kinds.cpp    the kinds of control, and building a control
//   toolkit_events.cpp   Qt input to toolkit events, callbacks, the event loop
//   toolkit_values.cpp   control values and attributes
//   toolkit_charts.cpp   strip chart and graph calls (drawing: charts.cpp; the
//                        operator's legend, read-out, zoom and saving: chart_tools.cpp)
//   toolkit_dialog.cpp   the file dialog
//   toolkit_widgets.cpp  our own widgets
#pragma once

#include "platform/layout.h"
#include "platform/toolkit.h"

#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class ChartPlot;

// FileSelectPopup without a nested event loop: shows the dialog and returns at
// once; `done` gets the result and the path chosen when the operator closes
// it (at once for a queued answer). Event processing, and with it a live run
// or a recording, goes on while the dialog is open.
void FileSelectPopupLater(const FileSelectOptions& options,
                          std::function<void(int result, const QString& path)> done);

namespace toolkit {

using layout::Kind;
struct Control;

// What SetCtrlVal and GetCtrlVal give a control.
enum class Holds {
    Nothing, // buttons, charts, pictures, decorations
    Integer, // through setInt and getInt
    Text,    // the text it shows; an integer set is shown as its digits
};

// The Qt signal on which operator input commits a control.
enum class Signal {
    None,
    Clicked,       // a button clicked by mouse or key
    Toggled,       // a checkable button's state changed, by mouse, key or assistive tool
    Activated,     // a ring entry picked by the operator
    EntryFinished, // a numeric entry ended by Enter, the focus leaving, or a step
};

// The events a kind of control raises, and from which Qt input.
struct Events {
    bool leftClickOnPress{false}; // a left mouse press raises EVENT_LEFT_CLICK
    Signal commit{Signal::None};  // this signal raises EVENT_COMMIT ...
    bool valueChanged{false};     // ... after EVENT_VAL_CHANGED
};

// Everything that differs between kinds of control, described once per kind
// in the table of toolkit_kinds.cpp. Operations read it instead of asking
// which kind a control is; null accessors mean "does not apply".
struct KindTraits {
    Kind kind{Kind::Command};
    QWidget* (*make)(const layout::Control& entry, QWidget* parent){nullptr};

    // The caption: shown in a small label above the control, or else by the
    // control itself through these accessors.
    bool captionLabel{false};
    QString (*caption)(const Control& c){nullptr};
    void (*setCaption)(Control& c, const QString& text){nullptr};
    // Whether a new caption becomes the accessible name. A control that
    // shows text is named by its text instead.
    bool captionNames{false};

    // Text shown by the control. Such controls take the text attributes
    // (font, size, bold, colours) with these palette roles.
    bool showsText{false};
    QString (*text)(const Control& c){nullptr};
    void (*setText)(Control& c, const QString& text){nullptr};
    bool sizesToText{false}; // its size follows its text and font
    QPalette::ColorRole textRole{QPalette::Text};
    QPalette::ColorRole backgroundRole{QPalette::Base};

    Holds holds{Holds::Nothing};
    int (*setInt)(Control& c, int value){nullptr}; // 0 or a ToolkitError
    int (*getInt)(const Control& c, int& value){nullptr};

    // CtrlAttr::Color.
    QColor (*color)(const Control& c){nullptr};
    void (*setColor)(Control& c, QColor color){nullptr};

    bool chart{false}; // a ChartPlot: strip chart or XY graph
    Events events{};
};

struct Control {
    int panel{0}; // handle of the panel it sits on
    int id{0};
    const KindTraits* kind{nullptr};
    QString name;
    QPointer<QWidget> widget;
    QPointer<QLabel> caption; // small label above the control
    ControlCallback callback{nullptr};
    std::vector<layout::RingEntry> entries; // rings
    int value{0};                           // indicators
    int min{INT_MIN}, max{INT_MAX};         // indicators
    // How its edges follow the panel when the panel is resized.
    layout::Edges edges;
    // The control that takes the focus while this one is dimmed.
    QString focusTo;
};

struct Panel {
    int handle{0};
    int resource{0};
    int parent{0};
    QString name;
    QPointer<QWidget> widget;
    PanelCallback callback{nullptr};
    std::vector<std::unique_ptr<Control>> controls; // id = index + 1
    bool resizable{false};                          // by the operator
    // The panel's size in the layout, and the size its controls are placed
    // for now.
    QSize designed;
    QSize laidOut;
};

struct Bound {
    ControlCallback control{nullptr};
    PanelCallback panel{nullptr};
};
extern std::unordered_map<std::string, Bound> g_callbacks; // by name

// --- lookups (toolkit.cpp) ---------------------------------------------------------

Panel* FindPanel(int handle);
Control* FindControl(int panel, int control);
// Result of a lookup: the control, or the error to return.
struct Lookup {
    Control* control{nullptr};
    int error{0};
};
Lookup Find(int panel, int control);
// The chart of a strip chart or graph control, else null.
ChartPlot* ChartOf(const Control& c);

QString FromText(const char* text);
// Copies text, cut to size - 1 bytes when it must be, and terminates it.
// Fails only when there is no room for the terminating zero.
int CopyOut(const QString& text, char* out, std::size_t size);
// A bare file name is looked up in the current directory, then in the
// program's directory; a name with a directory part is used as it is.
QString ResolveFile(const QString& name);

// Sets the order in which Tab goes through the controls of a window from
// where they are on the screen (toolkit.cpp); run when panels are loaded or
// moved.
void OrderTabs(QWidget* window);

// --- building controls (toolkit_kinds.cpp) -----------------------------------------

Control& AddControl(Panel& p, const layout::Control& entry);
QString Caption(const Control& c);
void SetCaption(Control& c, const QString& text);
QString ShownText(const Control& c);
void SetShownText(Control& c, const QString& text);
// Keeps the caption label above its control, shown and dimmed with it.
void PlaceCaption(Control& c);
// Moves and stretches the controls that follow the panel's edges to the
// panel's present size.
void FollowPanelSize(Panel& p);

// --- events (toolkit_events.cpp) ---------------------------------------------------

// Signals that a toolkit call itself causes (a value set, a panel hidden and
// the focus moving) raise no events.
extern int g_quiet;
struct Quiet {
    Quiet() { ++g_quiet; }
    ~Quiet() { --g_quiet; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

// Callbacks running; a panel discarded meanwhile is deleted later, since a
// callback of it may have its widget on the stack.
extern int g_dispatchDepth;

void StartEvents(); // needs the application object
void StopEvents();
bool EventsStarted();
void ConnectEvents(Control& c);
void DispatchPanel(int panel, int event);

// --- values (toolkit_values.cpp) ---------------------------------------------------

void StartIndicators(); // needs the application object
void StopIndicators();
// An indicator's value is set; its widget shows it later.
void ShowIndicatorLater(const Control& c);

// --- tables (toolkit_table.cpp) ------------------------------------------------------
QWidget* MakeTable(const layout::Control& entry, QWidget* parent);

// --- file dialog (toolkit_dialog.cpp) ------------------------------------------------

void ForgetFileAnswers();

} // namespace toolkit
