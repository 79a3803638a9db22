// The state the exchanges share, the same for the window and the command
// line: plain globals that live for the whole run, defined once in
// globals.cpp. Everything above this room may read them. What only the window
// keeps (its panels, the chart in use, the paths its dialogs chose) is in
// window/window_state.h.
#pragma once

#include <cstdint>

#include "platform/utility.h"

namespace mx12 {

inline constexpr std::size_t STATUS_LEN = 72; // text buffers, including the NUL

extern int com;              // serial port in use, 1 for the first
extern int order;            // order code being sent, or of the last frame received
extern int target;           // RAM, EEPROM or DATFILE: where send and get go
extern int rx_flag;          // 1 once an answer frame was decoded since last cleared
extern int stop_flag;        // 0 while a live run or a recording runs
extern int graphrefresh;     // 1 while a new live frame waits to be plotted
extern double tstart, tdiff; // start and elapsed seconds of the wait in progress
extern int nBytesW;          // byte count of the last port write
extern int sync;             // sync word of every frame, 0x55
// Set once the operator closed the main window: no exchange starts any more,
// and the waits in progress return at once.
extern bool quitRequested;

extern char szStatus[STATUS_LEN]; // status text being composed

// The samples of a data package, as the block reads store them.
inline constexpr int GRAPH_ARRAY_LEN = 256;
extern std::uint16_t yArrayA[GRAPH_ARRAY_LEN];
extern std::uint16_t yArrayB[GRAPH_ARRAY_LEN];

} // namespace mx12
