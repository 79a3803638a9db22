/*
 * Defines the window's shared globals; type starts at 1, so the normalised live chart is in use
 * until changed.
 */
#include "window/window_state.h"

namespace mx12 {

int panelHandle, panelPopUp, panelPARA_A, panelPARA_B, panelPARA_C;
int type = 1;
bool recordingActive = false;
char szSoftname[STATUS_LEN];
char szSoftversion[STATUS_LEN];
char proj_dir[MAX_PATHNAME_LEN];
char file_name[MAX_PATHNAME_LEN];
char recfile_name[MAX_PATHNAME_LEN];
std::uint16_t ref10Bit, tol10Bit;
std::uint16_t xArray[GRAPH_ARRAY_LEN];

} // namespace mx12
