// Several devices in one command: a station. Each device gets an mx12ctl
// process of its own (the core is single-threaded on globals, so devices run
// side by side as processes), all started at once. Their output comes back
// through pipes and is passed on whole lines at a time, so no two devices'
// lines mix; at the end a summary tells each device's outcome.
#pragma once

#include "cli/command_line.h"

namespace mx12::cli {

// Runs line's command on every device of the line at once. Returns
// EXIT_DONE when every device is done, else the exit status of the first
// device, in the order given, that failed; EXIT_PIPE when standard output's
// reader went away. Ctrl-C and SIGTERM are passed on to every device.
int RunStation(const CommandLine& line);

} // namespace mx12::cli
