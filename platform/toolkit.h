// The GUI toolkit layer: panels and controls loaded from the layout resource,
// the event loop, charts and graphs, the file dialog.
//
// Conventions:
//  - Panel handles and control ids are small positive integers; a negative
//    result is a failure (see ToolkitError). Control ids come from the header
//    generated from the layout resource (KVORMX12TRGVV11x.h).
//  - Everything runs on the one GUI thread. Callbacks are called only from
//    RunUserInterface or ProcessSystemEvents, never from inside a toolkit call
//    that sets a value: a programmatic SetCtrlVal raises no event.
//  - Colours are 24-bit RGB integers 0xRRGGBB. Positions and sizes are pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/events.h"

// Events passed to callbacks.
enum : int {
    EVENT_COMMIT = 1,
    EVENT_VAL_CHANGED = 2,
    EVENT_LEFT_CLICK = 3, // mouse press, before the commit of the same click
    EVENT_CLOSE = 11,     // a panel's window close button; the panel stays open
    EVENT_LIST_OPEN = 12, // a ring's list is about to open: its entries may be renewed
};

// Failure results.
enum ToolkitError : int {
    TK_ERR_GENERAL = -1,
    TK_ERR_NOT_STARTED = -2,    // InitToolkit has not succeeded
    TK_ERR_LAYOUT_FILE = -3,    // layout resource missing, unreadable or invalid
    TK_ERR_NO_PANEL = -4,       // no panel with that resource number in the layout
    TK_ERR_BAD_HANDLE = -5,     // unknown panel handle
    TK_ERR_BAD_CONTROL = -6,    // unknown control id on that panel
    TK_ERR_BAD_ATTRIBUTE = -7,  // attribute does not apply to that kind of control
    TK_ERR_LAYOUT_MISMATCH = -8 // layout lists other panels or controls than expected
};

using ControlCallback = int (*)(int panel, int control, int event, void* callbackData);
using PanelCallback = int (*)(int panel, int event, void* callbackData);

// Callbacks named in the layout resource are bound through this table when a
// panel is loaded. A name the table lacks leaves that control without a
// callback.
struct CallbackBinding {
    const char* name;                 // e.g. "CC_BTNRun"
    ControlCallback control{nullptr}; // for controls
    PanelCallback panel{nullptr};     // for panels
};
void RegisterCallbacks(const CallbackBinding* table, std::size_t count);

// --- run-time -----------------------------------------------------------------

// Brings up the toolkit (the Qt application object). Returns 1 on success, 0
// when the run-time cannot start (for example no display can be opened, or
// the display refuses the connection), with LastToolkitError() saying why.
// argc/argv are the process's start arguments and must outlive the program.
int InitToolkit(int& argc, char** argv);

// --- panels -------------------------------------------------------------------

// Loads panel `resourceNumber` from the layout file (a JSON text, see the
// resource). parent 0 makes a top-level window, else a child panel inside the
// panel with that handle; either is hidden until DisplayPanel. Returns the
// handle, or a negative ToolkitError. Every load reads and checks the whole
// file; a one-line description of what is wrong, naming the file, is then
// available from LastToolkitError(). A bare file name is looked up in the
// current directory, then in the program's directory. Loading a resource
// twice gives two panels.
int LoadPanel(int parent, const char* layoutFile, int resourceNumber);
// The line describing the last failure of InitToolkit, LoadPanel or
// CheckLayout. Control
// characters from the file or its path appear escaped (\x1b), never raw.
const char* LastToolkitError();

// A control as the program was built to expect it: the constant names its
// panel and itself have in the layout, the panel's resource number and the
// control's id (its position in the panel's list, from 1).
struct LayoutConstant {
    const char* panel;
    int resource;
    const char* control;
    int id;
};
// Checks the layout file as LoadPanel does, and that every panel the table
// names is there with its resource number and with exactly the table's
// controls at their ids, none more. Returns 0, TK_ERR_LAYOUT_FILE, or
// TK_ERR_LAYOUT_MISMATCH with LastToolkitError() naming the file and the first
// control that differs. Panels the table does not name are not compared.
int CheckLayout(const char* layoutFile, const LayoutConstant* table, std::size_t count);
int DisplayPanel(int panel); // show and raise
int HidePanel(int panel);    // hide, keeping the contents
int DiscardPanel(int panel); // destroy; the handle becomes invalid

enum class PanelAttr { Top, Left, Visible, Width, Height };
int SetPanelAttribute(int panel, PanelAttr attr, int value);
int GetPanelAttribute(int panel, PanelAttr attr, int& value);

// --- control values -----------------------------------------------------------

// Numeric controls, rings (the value of the selected entry), toggles, radio
// buttons and LEDs (0 off, non-zero on) hold integers. An indicator takes its
// value at once; its widget shows it from the next event processing on.
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);
// Text controls (string displays, text messages, text boxes) hold text;
// setting it replaces the whole text.
// A control that holds no such value gives TK_ERR_BAD_ATTRIBUTE; a ring value
// that no entry has gives TK_ERR_GENERAL and changes nothing.
int SetCtrlVal(int panel, int control, const char* text);
int GetCtrlVal(int panel, int control, int& value);
int GetCtrlVal(int panel, int control, double& value);
// Copies at most size - 1 characters and always terminates the text.
int GetCtrlVal(int panel, int control, char* text, std::size_t size);
// Replaces the whole text of a text box.
int ResetTextBox(int panel, int control, const char* text);
// Ring entries: replaces the label of entry `index` (0-based), keeping its value.
int ReplaceListItem(int panel, int control, int index, const char* label);
int GetNumListItems(int panel, int control, int& count);
// Removes every entry of a ring; it then has no value until entries are added.
int ClearListCtrl(int panel, int control);
// Adds an entry at the end of a ring. A dimmed entry is shown but cannot be
// picked; the program can still make it the ring's value.
int InsertListItem(int panel, int control, const char* label, int value, bool dimmed = false);

// --- control attributes -------------------------------------------------------

enum class CtrlAttr {
    Dimmed,          // int 0/1: greyed, takes no input
    Visible,         // int 0/1
    Top,             // int pixels within the panel
    Left,            // int pixels within the panel
    Width,           // int pixels
    Height,          // int pixels
    Caption,         // text: a control's label; a strip chart's title; a graph's
                     // quantity text, shown as its Y axis title
    TextFont,        // text: font family; "NIApp" means the application font
    TextBold,        // int 0/1
    TextPointSize,   // int: text height in pixels, the unit of the layout
    TextColor,       // int RGB
    TextBgColor,     // int RGB
    Color,           // int RGB: fill of a decoration, on-colour of an LED
    PointsPerScreen, // int: strip charts
    NumTraces,       // int: strip charts
    YName,           // text: Y axis title of charts and graphs
    XName,           // text: X axis title of charts and graphs
};
int SetCtrlAttribute(int panel, int control, CtrlAttr attr, int value);
int SetCtrlAttribute(int panel, int control, CtrlAttr attr, const char* text);
int GetCtrlAttribute(int panel, int control, CtrlAttr attr, int& value);
int GetCtrlAttribute(int panel, int control, CtrlAttr attr, char* text, std::size_t size);

// Gives the keyboard focus to a control (the one the operator's keys work
// when its window is the active one). A dimmed control, or one that takes no
// focus (a display), gives TK_ERR_BAD_ATTRIBUTE.
int SetActiveCtrl(int panel, int control);

// Creates a control at run time, visible, with a generated unique name; a text
// message shows `label` until its value is set. Returns its id or a negative
// ToolkitError.
enum class CtrlKind { TextMessage };
int NewCtrl(int panel, CtrlKind kind, const char* label, int top, int left);

// Loads a bitmap file into a picture control (a bare file name is looked up
// as in LoadPanel; a picture larger than the control is scaled down). A file
// that is missing or not a picture leaves the control as it was and returns a
// negative result.
int DisplayImageFile(int panel, int control, const char* path);

// --- strip charts -------------------------------------------------------------

// Appends count values, interleaved by trace (value i belongs to trace
// i % NumTraces + 1), to the chart. The chart shows the last PointsPerScreen
// points per trace, the newest at the right edge (x = PointsPerScreen - 1). A
// call that brings a whole screen (PointsPerScreen - 1 points or more per
// trace) replaces what the screen showed, so handing the chart its whole
// history each time shows exactly that history. Drawing waits for the next
// event processing.
int PlotStripChart(int panel, int control, const double* values, int count);
int ClearStripChart(int panel, int control);

// Line styles of strip-chart traces, so that traces of one colour stay
// apart. Solid, Dash and Dot are 1 px wide, Thick is a solid 2 px line.
enum class TraceStyle { Solid, Dash, Dot, Thick };
enum class TraceAttr {
    Color,     // int RGB
    Visible,   // int 0/1
    LineStyle, // a TraceStyle as int; a new trace is Solid
    Name,      // text: what the trace shows, in the chart's legend; a new trace
               // has none and stays out of the legend
};
// trace counts from 1. A trace the chart lacks, or a value the attribute does
// not take (an int for Name, a text for the others), gives TK_ERR_GENERAL and
// changes nothing.
int SetTraceAttribute(int panel, int control, int trace, TraceAttr attr, int value);
int SetTraceAttribute(int panel, int control, int trace, TraceAttr attr, const char* text);

enum class Axis { X, Y };
enum class ScaleMode { Manual, AutoScale };
// For strip charts and graphs. min/max are used with ScaleMode::Manual.
// Setting an axis's range also shows it, undoing the operator's zoom and pan
// on that axis; Get gives the range set, whatever the operator looks at.
int SetAxisScalingMode(int panel, int control, Axis axis, ScaleMode mode, double min, double max);
int GetAxisScalingMode(int panel, int control, Axis axis, ScaleMode& mode, double& min,
                       double& max);

// The operator can read and keep what a strip chart or graph shows: a legend
// names every named trace or plot; pointing at the plot area reads out the
// point nearest the pointer; the wheel zooms around the pointer, dragging
// pans, a double-click returns to the ranges set; the context menu saves the
// chart as a PNG or PDF image, or the values within the visible X range as a
// CSV file. This puts the chart back to the ranges set, as the double-click
// does.
int ResetChartView(int panel, int control);
// Makes two charts of one panel show one X range, as two views of one time
// axis: the operator's zoom, pan and double-click on either move the other's
// X axis too (their Y axes stay their own). Ranges the program sets are set
// on each.
int LinkChartXAxes(int panel, int control, int other);

// --- XY graphs ----------------------------------------------------------------

enum class PlotStyle { ThinLine, DashedLine, DataCurve };
// Draws one curve of count points; x and y are unsigned 16-bit samples.
// Returns a plot handle (> 0) or a negative ToolkitError.
int PlotXY(int panel, int control, const std::uint16_t* x, const std::uint16_t* y, int count,
           PlotStyle style, int color);
// The same for any values (a recording's time axis, say).
int PlotXY(int panel, int control, const double* x, const double* y, int count, PlotStyle style,
           int color);
// plotHandle -1 deletes every plot of the graph.
int DeleteGraphPlot(int panel, int control, int plotHandle);
enum class PlotAttr {
    Name, // text: what the plot shows, in the graph's legend; a new plot has
          // none and stays out of the legend
};
// An unknown plot handle gives TK_ERR_GENERAL.
int SetPlotAttribute(int panel, int control, int plotHandle, PlotAttr attr, const char* text);
int GetNumGraphPlots(int panel, int control, int& count);

// --- tables -------------------------------------------------------------------

// A table shows rows that the program keeps itself: the toolkit asks for the
// text of the cells it draws, so only the rows on screen cost anything, however
// many there are. Rows have one height; the operator scrolls, and the table
// follows its newest (last) row unless the operator scrolled away from it.
//
// The text of cell (row, column), row counting from 0 in the rows last told
// by SetTableRows, at most size - 1 characters; the result is the row's
// background colour (RGB), or -1 for the normal one. With size 0 (text
// null) only the colour is asked for.
using TableCellSource = int (*)(int row, int column, char* text, std::size_t size, void* data);
// Column headings (count of them) and the source of the cells.
int SetTableColumns(int panel, int control, const char* const* headings, int count,
                    TableCellSource source, void* data);
// The table has `rows` rows now; `droppedFromTop` rows were taken from its top
// since the last call (the others moved up), so a table the operator scrolled
// up keeps showing the same rows. Redraws what is on screen.
int SetTableRows(int panel, int control, int rows, int droppedFromTop);
// 1 while the table follows its last row, else 0.
int GetTableFollowing(int panel, int control, int& following);
// Column widths: column i is as wide as fits[i] (the longest text it shows,
// or its heading if that is wider); column `spare` takes what is left of the
// table's width as well, at least its fits[spare]. Wider than the table, the
// columns scroll sideways. A cell's whole text shows as its tooltip.
int SetTableColumnWidths(int panel, int control, const char* const* fits, int count, int spare);

// Calls fn(data) once from event processing, `seconds` from now (batching
// work that need not happen at once).
void PostDelayedCall(double seconds, void (*fn)(void* data), void* data);

// --- event loop ---------------------------------------------------------------

// Dispatches events until QuitUserInterface is called; returns its code once
// the callbacks running at that moment have returned.
int RunUserInterface();
// Negative when no RunUserInterface is running.
int QuitUserInterface(int code);
// ProcessSystemEvents: platform/events.h.

// --- file dialog --------------------------------------------------------------

enum FileSelectResult : int {
    VAL_NO_FILE_SELECTED = 0,
    VAL_EXISTING_FILE_SELECTED = 1,
    VAL_NEW_FILE_SELECTED = 2,
};
enum class FileButton { Ok, Load, Save };
struct FileSelectOptions {
    const char* directory;   // start directory
    const char* defaultName; // file name proposed
    const char* filter;      // e.g. "*.cfg"
    const char* title;
    FileButton button{FileButton::Ok};
    bool restrictDirectory{false};
    bool restrictExtension{true};
    bool allowCancel{true};
    bool allowMakeDirectory{true};
    // Choosing an existing file first asks the operator whether to replace
    // it, as save dialogs do; No keeps the dialog open.
    bool confirmReplace{false};
};
// Modal dialog. Writes the chosen path into path when a file was chosen and
// the path fits in size; otherwise path stays as it was. Returns a
// FileSelectResult, or a negative value on failure (the path does not fit).
// restrictExtension accepts only names with the filter's extension (a name
// without one gets it); allowMakeDirectory false also forbids renaming;
// allowCancel false hides the Cancel button (Escape still gives 0).
int FileSelectPopup(const FileSelectOptions& options, char* path, std::size_t size);
