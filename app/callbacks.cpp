#include "app/callbacks.h"

#include <iterator>

#include "app/navigation.h"
#include "app/startup.h"
#include "platform/toolkit.h"
#include "rarer/data_view.h"
#include "rarer/live_loop.h"
#include "state/globals.h"

namespace mx12 {

namespace {

// One line per callback named in the layout resource.
const CallbackBinding kBindings[] = {
    {"CC_PANEL", nullptr, CC_PANEL},      {"CC_POPUP", nullptr, CC_POPUP},
    {"CC_DropDCom", CC_DropDCom},         {"CC_Select_CHA", CC_Select_CHA},
    {"CC_Select_CHB", CC_Select_CHB},     {"CC_Select_COM", CC_Select_COM},
    {"CC_TOGBTNparaII", CC_TOGBTNparaII}, {"CC_BTNRun", CC_BTNRun},
    {"CC_BTNStop", CC_BTNStop},           {"CC_RNGGraphSource", CC_RNGGraphSource},
    {"CC_BTNData", CC_BTNData},
};

} // namespace

void RegisterProgramCallbacks() {
    RegisterCallbacks(kBindings, std::size(kBindings));
}

} // namespace mx12
