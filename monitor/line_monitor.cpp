#include "monitor/line_monitor.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <deque>
#include <string>

#include "KVORMX12TRGVV11x.h"
#include "link/line_tap.h"
#include "monitor/line_store.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "platform/utility.h"
#include "state/globals.h"
#include "window/window_state.h"

namespace mx12 {

int panelMonitor;

namespace {

// The table is brought up to date at most this often: a live run gives about
// 54 entries a second, which the table takes in one batch. Each batch costs
// a repaint of what the table shows, about 4 ms on the benchmark's machine
// (through the X server), so two or more a second would cost a live run more
// than 1 % of a core.
constexpr double REFRESH_SECONDS = 1.0;

constexpr const char* kHeadings[] = {"Time [s]", "Direction",  "Order", "Mark",
                                     "Decoding", "Turnaround", "Bytes"};
enum Column { COL_TIME, COL_DIR, COL_ORDER, COL_MARK, COL_DECODING, COL_TURNAROUND, COL_BYTES };
// The longest text of each column, which it is made wide enough for; the
// decoding takes the width that is left, at least this much. A frame's bytes
// would leave the decoding no room: their column shows the first twelve,
// and a cell's tooltip all of them.
constexpr const char* kColumnFits[] = {"99999.9999",
                                       "controller \u2192 PC",
                                       "20 ORD_FLASHINFO",
                                       "write failed",
                                       "valNORMA=1024 valNORMB=1024",
                                       "99999.9 ms",
                                       "00 55 00 08 02 1F 02 A6 07 75 08 C8"};

// Row colours by the weightiest mark.
constexpr int FAULT_COLOR = 0xFFC8C8;   // time-out, out of step, short, write failed
constexpr int DROP_COLOR = 0xFFE0B0;    // discarded bytes
constexpr int WARNING_COLOR = 0xFFF6B0; // slow, unanswered
constexpr int ORD_LIVE_CODE = 8;

LineStore store;
// When the monitor first took entries: time 0 of its time column, so the
// times run forward across port openings.
std::int64_t originUs = -1;
// Numbers of the entries the table shows, oldest first.
std::deque<std::uint64_t> shown;
// Entries up to this number are in `shown` (or hidden).
std::uint64_t applied = 0;
bool listening = false;
bool paused = false;
bool hideLive = false;
bool refreshPosted = false;

// The order code an entry is about: a request's own, for an answer, a
// thrown-away byte or a note about an exchange its request's; 0 for none.
int OrderOf(const LineEntry& e) {
    switch (e.dir) {
    case LineDir::Tx:
        return e.count >= 4 ? e.bytes[2] << 8 | e.bytes[3] : 0;
    case LineDir::Rx:
    case LineDir::Drop:
        return e.reqOrder;
    case LineDir::Note:
        break;
    }
    const bool exchange = e.what == LineWhat::Timeout || e.what == LineWhat::OutOfStep ||
                          e.what == LineWhat::WriteFailed;
    return exchange ? e.reqOrder : 0;
}

bool IsLive(const MonitorEntry& m) {
    return OrderOf(m.line) == ORD_LIVE_CODE;
}

// Live exchanges are hidden only while they went right.
bool Shows(const MonitorEntry& m) {
    return !hideLive || m.marks != 0 || !IsLive(m);
}

// Shows the count of entries kept. Unless forced it does so at most once a
// second (it changes with every refresh of a run); returns false when it
// left a changed count unshown.
bool ShowCount(bool force) {
    static double shownAt = -1.0;
    const double now = Timer();
    if (!force && now >= shownAt && now - shownAt < 1.0) {
        return false;
    }
    shownAt = now;
    char text[128];
    std::snprintf(text, sizeof text, "%d entries kept (the last %d at most)%s",
                  LineMonitorEntries(), MONITOR_ENTRIES, paused ? " - paused" : "");
    SetCtrlVal(panelMonitor, MONITOR_STRMonCount, text);
    return true;
}

void Refresh(void* /*data*/) {
    refreshPosted = false;
    const std::uint64_t oldest = store.Oldest();
    for (std::uint64_t seq = std::max(applied, oldest); seq < store.Total(); ++seq) {
        if (Shows(store.At(seq))) {
            shown.push_back(seq);
        }
    }
    applied = store.Total();
    int dropped = 0;
    while (!shown.empty() && shown.front() < oldest) {
        shown.pop_front();
        ++dropped;
    }
    SetTableRows(panelMonitor, MONITOR_TABLE, static_cast<int>(shown.size()), dropped);
    static bool countPosted = false;
    if (!ShowCount(false) && !countPosted) {
        // Left unshown, the count is shown a second later.
        countPosted = true;
        PostDelayedCall(
            1.0,
            [](void*) {
                countPosted = false;
                ShowCount(true);
            },
            nullptr);
    }
}

// Builds the rows anew (the filter changed, or the entries were cleared).
void Rebuild() {
    shown.clear();
    applied = store.Oldest();
    SetTableRows(panelMonitor, MONITOR_TABLE, 0, 0);
    Refresh(nullptr);
}

void Take(const LineEntry& e) {
    store.Add(e);
    if (store.Total() - applied >= LineStore::SLACK / 2) {
        // A burst: the table must take it before the ring wraps under it.
        Refresh(nullptr);
    } else if (!refreshPosted) {
        refreshPosted = true;
        PostDelayedCall(REFRESH_SECONDS, Refresh, nullptr);
    }
}

void Listen(const LineEntry& e, void* /*data*/) {
    if (!paused) {
        Take(e);
    }
}

// A note of the monitor's own: from here to the next such note nothing was
// taken (what = ListenerStopped), or from here on it is taken again
// (ListenerStarted). closed: by closing and opening the window, else by
// Pause and Continue.
void NoteGap(LineWhat what, bool closed) {
    LineEntry e;
    e.us = LineClockUs();
    e.what = what;
    e.value = closed ? 1 : 0;
    Take(e);
}

void StartListening(bool on) {
    if (on && !listening) {
        listening = AddLineListener(Listen, nullptr) == 0;
        if (originUs < 0) {
            originUs = LineClockUs();
        }
        NoteGap(LineWhat::ListenerStarted, true);
    } else if (!on && listening) {
        NoteGap(LineWhat::ListenerStopped, true);
        RemoveLineListener(Listen, nullptr);
        listening = false;
    }
}

const char* DirectionText(LineDir dir) {
    switch (dir) {
    case LineDir::Tx:
        return "PC \u2192 controller";
    case LineDir::Rx:
        return "controller \u2192 PC";
    case LineDir::Drop:
        return "discarded";
    case LineDir::Note:
        break;
    }
    return "note";
}

int RowColor(unsigned marks) {
    if ((marks & (MARK_FAULT | MARK_TIMEOUT | MARK_OUT_OF_STEP | MARK_SHORT)) != 0) {
        return FAULT_COLOR;
    }
    if ((marks & MARK_DISCARDED) != 0) {
        return DROP_COLOR;
    }
    return marks != 0 ? WARNING_COLOR : -1;
}

int Cell(int row, int column, char* text, std::size_t size, void* /*data*/) {
    if (row < 0 || static_cast<std::size_t>(row) >= shown.size()) {
        return -1;
    }
    const MonitorEntry& m = store.At(shown[static_cast<std::size_t>(row)]);
    if (size == 0) {
        return RowColor(m.marks);
    }
    text[0] = '\0';
    const LineEntry& e = m.line;
    switch (column) {
    case COL_TIME:
        std::snprintf(text, size, "%.4f", LineSeconds(e.us - originUs));
        break;
    case COL_DIR:
        std::snprintf(text, size, "%s", DirectionText(e.dir));
        break;
    case COL_ORDER: {
        const int order = OrderOf(e);
        const char* name = LineOrderName(order);
        if (order != 0) {
            std::snprintf(text, size, name ? "%d %s" : "%d", order, name);
        }
        break;
    }
    case COL_MARK:
        std::snprintf(text, size, "%s", MarkWord(m.marks));
        break;
    case COL_DECODING:
        // The order stands in its own column.
        DescribeLineEntry(e, text, size, OrderOf(e));
        break;
    case COL_TURNAROUND:
        if (m.turnaroundUs >= 0) {
            std::snprintf(text, size, "%.1f ms", m.turnaroundUs / 1000.0);
        }
        break;
    case COL_BYTES: {
        std::size_t at = 0;
        for (int i = 0; i < e.count && at + 4 <= size; ++i) {
            at += static_cast<std::size_t>(
                std::snprintf(text + at, size - at, i == 0 ? "%02X" : " %02X", e.bytes[i]));
        }
        break;
    }
    default:
        break;
    }
    return RowColor(m.marks);
}

void ShowMonitor(bool on) {
    StartListening(on);
    if (on) {
        DisplayPanel(panelMonitor);
        ShowCount(true);
    } else {
        HidePanel(panelMonitor);
    }
}

} // namespace

void SetUpLineMonitor() {
    SetTableColumns(panelMonitor, MONITOR_TABLE, kHeadings, static_cast<int>(std::size(kHeadings)),
                    Cell, nullptr);
    static_assert(std::size(kColumnFits) == std::size(kHeadings));
    SetTableColumnWidths(panelMonitor, MONITOR_TABLE, kColumnFits,
                         static_cast<int>(std::size(kColumnFits)), COL_DECODING);
}

void StopLineMonitor() {
    StartListening(false);
}

int LineMonitorEntries() {
    return static_cast<int>(store.Total() - store.Oldest());
}

int LineMonitorRows() {
    return static_cast<int>(shown.size());
}

void RefreshLineMonitor() {
    Refresh(nullptr);
}

int CC_TOGBTNMonitor(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_VAL_CHANGED) {
        int on = 0;
        GetCtrlVal(panelHandle, PANEL_TOGBTNMonitor, on);
        ShowMonitor(on != 0);
    }
    return 0;
}

int CC_MONITOR(int /*panel*/, int event, void* /*callbackData*/) {
    if (event == EVENT_CLOSE) {
        ShowMonitor(false);
        SetCtrlVal(panelHandle, PANEL_TOGBTNMonitor, 0);
    }
    return 0;
}

int CC_TOGMonPause(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_VAL_CHANGED) {
        int on = 0;
        GetCtrlVal(panelMonitor, MONITOR_TOGMonPause, on);
        // The log says where entries were not taken, and no answer after
        // it is paired with a request before it.
        if (on != 0 && !paused) {
            NoteGap(LineWhat::ListenerStopped, false);
        }
        paused = on != 0;
        if (!paused && listening) {
            NoteGap(LineWhat::ListenerStarted, false);
        }
        SetCtrlAttribute(panelMonitor, MONITOR_TOGMonPause, CtrlAttr::Caption,
                         paused ? "Continue" : "Pause");
        ShowCount(true);
    }
    return 0;
}

int CC_BTNMonClear(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_COMMIT) {
        store.Clear();
        Rebuild();
    }
    return 0;
}

int CC_TOGMonHideLive(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event == EVENT_VAL_CHANGED) {
        int on = 0;
        GetCtrlVal(panelMonitor, MONITOR_TOGMonHideLive, on);
        hideLive = on != 0;
        Rebuild();
    }
    return 0;
}

int CC_BTNMonSave(int /*panel*/, int /*control*/, int event, void* /*callbackData*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    FileSelectOptions options{.directory = proj_dir,
                              .defaultName = "MX12line.log",
                              .filter = "*.log",
                              .title = "Save the line log",
                              .button = FileButton::Save,
                              .confirmReplace = true};
    char path[MAX_PATHNAME_LEN] = "";
    const int result = FileSelectPopup(options, path, sizeof path);
    if (result != VAL_EXISTING_FILE_SELECTED && result != VAL_NEW_FILE_SELECTED) {
        return 0;
    }
    // Every entry kept, whatever the table hides.
    std::string text;
    char line[LINE_TEXT_LEN];
    for (std::uint64_t seq = store.Oldest(); seq < store.Total(); ++seq) {
        text.append(line,
                    static_cast<std::size_t>(FormatMonitorEntry(store.At(seq), line, sizeof line)));
        text.append("\r\n");
    }
    char reason[128];
    char shownText[MAX_PATHNAME_LEN + 160];
    if (ReplaceFile(path, text.data(), text.size(), reason, sizeof reason) == 0) {
        std::snprintf(shownText, sizeof shownText, "%d entries saved to %s", LineMonitorEntries(),
                      path);
    } else {
        std::snprintf(shownText, sizeof shownText, "Line log not saved to %s: %s", path, reason);
    }
    SetCtrlVal(panelMonitor, MONITOR_STRMonCount, shownText);
    return 0;
}

} // namespace mx12
