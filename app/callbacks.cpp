#include "app/callbacks.h"

#include <iterator>

#include "app/app_state.h"
#include "platform/toolkit.h"

namespace mx12 {

namespace {

// One line per callback named in the layout resource.
const CallbackBinding kBindings[] = {
    {"CC_PANEL", nullptr, CC_PANEL},
};

} // namespace

void RegisterProgramCallbacks() {
    RegisterCallbacks(kBindings, std::size(kBindings));
}

} // namespace mx12
