// What only the window keeps, shared by its panels' callbacks: plain globals
// that live for the whole run, defined once in window_state.cpp. The
// exchanges (link/, the core) never see them.
#pragma once

#include <cstdint>

#include "platform/utility.h"
#include "state/globals.h"

namespace mx12 {

// Panel handles.
extern int panelHandle, panelPopUp, panelPARA_A, panelPARA_B, panelPARA_C;

extern int type; // live chart in use: 0 raw, 1 normalised, 2 none
// True while a recording run lasts: a graph source chosen meanwhile changes
// only the plot routine, the chart shown at the start of the run stays.
extern bool recordingActive;

extern char szSoftname[STATUS_LEN];
extern char szSoftversion[STATUS_LEN];
extern char proj_dir[MAX_PATHNAME_LEN];
extern char file_name[MAX_PATHNAME_LEN];
extern char recfile_name[MAX_PATHNAME_LEN];

// Reference and tolerance of the band the normalised history holds between
// live runs.
extern std::uint16_t ref10Bit, tol10Bit;

// X values of the data-package graph.
extern std::uint16_t xArray[GRAPH_ARRAY_LEN];

} // namespace mx12
