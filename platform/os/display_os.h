// Operating-system part of the toolkit's start-up: whether a display can be
// opened at all. Qt ends the process when its platform plugin finds no
// display, so the toolkit asks first and reports the failure instead.
#pragma once

namespace displayos {

// True when the Qt platform plugin that will be chosen (QT_QPA_PLATFORM, or
// the system's default) can be expected to find a display.
bool displayAvailable();

} // namespace displayos
