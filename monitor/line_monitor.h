// The line monitor window: every entry of the line tap while it is open, as a
// table that follows the newest entry, with pause, clear, hiding the live
// exchanges and saving the entries as a line log.
#pragma once

#include <cstdint>

namespace mx12 {

extern int panelMonitor;

// Sets up the monitor's table once its panel is loaded.
void SetUpLineMonitor();
// Stops listening (at shutdown); the window keeps what it shows.
void StopLineMonitor();

// Entries the monitor keeps (at most MONITOR_ENTRIES) and rows its table
// shows after its last refresh.
int LineMonitorEntries();
int LineMonitorRows();
// Brings the table up to date at once instead of at its next refresh.
void RefreshLineMonitor();

int CC_TOGBTNMonitor(int panel, int control, int event, void* callbackData);
int CC_MONITOR(int panel, int event, void* callbackData);
int CC_TOGMonPause(int panel, int control, int event, void* callbackData);
int CC_BTNMonClear(int panel, int control, int event, void* callbackData);
int CC_TOGMonHideLive(int panel, int control, int event, void* callbackData);
int CC_BTNMonSave(int panel, int control, int event, void* callbackData);

} // namespace mx12
