// The program's shared state: plain globals that live for the whole run,
// defined once in globals.cpp. Everything above this room may read them.
#pragma once

#include <cstdint>

#include "platform/utility.h"

namespace mx12 {

inline constexpr std::size_t STATUS_LEN = 72; // text buffers, including the NUL

// Panel handles.
extern int panelHandle, panelPopUp, panelPARA_A, panelPARA_B, panelPARA_C;

extern int com;              // serial port in use, 1 for the first
extern int order;            // order code being sent, or of the last frame received
extern int target;           // RAM, EEPROM or DATFILE: where send and get go
extern int type;             // live chart in use: 0 raw, 1 normalised, 2 none
extern int rx_flag;          // 1 once an answer frame was decoded since last cleared
extern int stop_flag;        // 0 while a live run or a recording runs
extern int graphrefresh;     // 1 while a new live frame waits to be plotted
extern double tstart, tdiff; // start and elapsed seconds of the wait in progress
extern int nBytesW;          // byte count of the last port write
extern int sync;             // sync word of every frame, 0x55
// True while a recording run lasts: a graph source chosen meanwhile changes
// only the plot routine, the chart shown at the start of the run stays.
extern bool recordingActive;
// Set once the operator closed the main window: no exchange starts any more,
// and the waits in progress return at once.
extern bool quitRequested;

extern char szStatus[STATUS_LEN]; // status text being composed
extern char szSoftname[STATUS_LEN];
extern char szSoftversion[STATUS_LEN];
extern char proj_dir[MAX_PATHNAME_LEN];
extern char file_name[MAX_PATHNAME_LEN];
extern char recfile_name[MAX_PATHNAME_LEN];

// Reference and tolerance of the band the normalised history holds between
// live runs.
extern std::uint16_t ref10Bit, tol10Bit;

// X values and curves of the data-package graph.
inline constexpr int GRAPH_ARRAY_LEN = 256;
extern std::uint16_t xArray[GRAPH_ARRAY_LEN];
extern std::uint16_t yArrayA[GRAPH_ARRAY_LEN];
extern std::uint16_t yArrayB[GRAPH_ARRAY_LEN];

} // namespace mx12
