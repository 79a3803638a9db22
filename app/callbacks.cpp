/*
 * Pairs each callback name used in the layout resource with the function that handles it, and
 * registers the whole table with the toolkit in one call. Entries with nullptr in their second
 * place hold panel callbacks, such as CC_PANEL and CC_POPUP, whose signature has no control
 * argument. The other entries hold control callbacks. StartUp makes this call first, before any
 * panel is loaded.
 */
#include "app/callbacks.h"

#include <iterator>

#include "app/navigation.h"
#include "app/startup.h"
#include "monitor/line_monitor.h"
#include "params/para_commands.h"
#include "platform/toolkit.h"
#include "rarer/data_view.h"
#include "rarer/live_loop.h"
#include "recorder/rec_run.h"
#include "recorder/rec_settings.h"
#include "recorder/rec_view.h"
#include "state/globals.h"

namespace mx12 {

namespace {

// One line per callback named in the layout resource.
const CallbackBinding kBindings[] = {
    {"CC_PANEL", nullptr, CC_PANEL},
    {"CC_POPUP", nullptr, CC_POPUP},
    {"CC_DropDCom", CC_DropDCom},
    {"CC_Select_CHA", CC_Select_CHA},
    {"CC_Select_CHB", CC_Select_CHB},
    {"CC_Select_COM", CC_Select_COM},
    {"CC_TOGBTNparaII", CC_TOGBTNparaII},
    {"CC_BTNRun", CC_BTNRun},
    {"CC_BTNStop", CC_BTNStop},
    {"CC_RNGGraphSource", CC_RNGGraphSource},
    {"CC_ButtonTeach", CC_ButtonTeach},
    {"CC_ButtonReset", CC_ButtonReset},
    {"CC_ButtonRefresh", CC_ButtonRefresh},
    {"CC_BTNSend", CC_BTNSend},
    {"CC_BTNGet", CC_BTNGet},
    {"CC_RBTRam", CC_RBTRam},
    {"CC_RBTEeprom", CC_RBTEeprom},
    {"CC_RBTFile", CC_RBTFile},
    {"CC_NEDITRecTime", CC_NEDITRecTime},
    {"CC_NEDITRecSamples", CC_NEDITRecSamples},
    {"CC_RecordFileNameBtn", CC_RecordFileNameBtn},
    {"CC_BTNStartRecord", CC_BTNStartRecord},
    {"CC_BTNStopRecord", CC_BTNStopRecord},
    {"CC_BTNData", CC_BTNData},
    {"CC_BTNOpenRecording", CC_BTNOpenRecording},
    {"CC_RNGViewX", CC_RNGViewX},
    {"CC_RECVIEW", nullptr, CC_RECVIEW},
    {"CC_MONITOR", nullptr, CC_MONITOR},
    {"CC_TOGBTNMonitor", CC_TOGBTNMonitor},
    {"CC_TOGMonPause", CC_TOGMonPause},
    {"CC_BTNMonClear", CC_BTNMonClear},
    {"CC_TOGMonHideLive", CC_TOGMonHideLive},
    {"CC_BTNMonSave", CC_BTNMonSave},
};

} // namespace

void RegisterProgramCallbacks() {
    // std::size counts the table at compile time, so a line added to kBindings is registered with
    // no other change.
    RegisterCallbacks(kBindings, std::size(kBindings));
}

} // namespace mx12
