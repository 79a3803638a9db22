// Operating-system part of the toolkit's start-up: whether a display can be
// opened at all. Qt ends the process when its platform plugin cannot connect
// to a display, so the toolkit asks first and reports the failure instead.
#pragma once

#include <string>

namespace displayos {

// True when the Qt platform plugin that will be chosen (QT_QPA_PLATFORM, or
// the system's default) can be expected to open its display. Otherwise `why`
// is one line for the operator: that no display was found, what is missing
// or what the display answered (it may hold the display's name and the
// server's text as they are), and how to give the program a display.
bool displayAvailable(std::string& why);

// The operator's line for a display that cannot be used for the reason
// `why`: that no display was found, why, and how to give the program one.
std::string noDisplayFound(const std::string& why);

} // namespace displayos
