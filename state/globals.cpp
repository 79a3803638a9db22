/*
 * Defines the shared run state with its starting values; the status text and both sample arrays
 * start zeroed as globals.
 */
#include "state/globals.h"

#include "state/para_record.h"

namespace mx12 {

int com = 1;
int order = 1;
int target = RAM;
int rx_flag = 1;
int stop_flag = 1;
int graphrefresh = 0;
double tstart = 0.0, tdiff = 0.0;
int nBytesW = 0;
int sync = 0x55;
bool quitRequested = false;
char szStatus[STATUS_LEN];
std::uint16_t yArrayA[GRAPH_ARRAY_LEN];
std::uint16_t yArrayB[GRAPH_ARRAY_LEN];

} // namespace mx12
