#include "state/globals.h"

#include "state/para_record.h"

namespace mx12 {

int panelHandle, panelPopUp, panelPARA_A, panelPARA_B, panelPARA_C;
int com = 1;
int order = 1;
int target = RAM;
int type = 1;
int rx_flag = 1;
int stop_flag = 1;
int graphrefresh = 0;
double tstart = 0.0, tdiff = 0.0;
int nBytesW = 0;
int sync = 0x55;
bool recordingActive = false;
bool quitRequested = false;
char szStatus[STATUS_LEN];
char szSoftname[STATUS_LEN];
char szSoftversion[STATUS_LEN];
char proj_dir[MAX_PATHNAME_LEN];
char file_name[MAX_PATHNAME_LEN];
char recfile_name[MAX_PATHNAME_LEN];
std::uint16_t ref10Bit, tol10Bit;
std::uint16_t xArray[GRAPH_ARRAY_LEN];
std::uint16_t yArrayA[GRAPH_ARRAY_LEN];
std::uint16_t yArrayB[GRAPH_ARRAY_LEN];

} // namespace mx12
