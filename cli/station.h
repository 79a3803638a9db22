// Several devices in one command: a station. Each device gets a process of
// its own, a copy of mx12ctl that runs the command on that device alone (the
// core is single-threaded on globals, so devices run side by side as
// processes), all started at once. Their output comes back
// through pipes and is passed on whole lines at a time, so no two devices'
// lines mix; at the end a summary tells each device's outcome.
#pragma once

#include <functional>

#include "cli/command_line.h"

namespace mx12::cli {

// Runs line's command on every device of the line at once: `runOne` runs
// it in each device's process, given the line with that device alone and
// the descriptor for its closing message. Returns
// EXIT_DONE when every device is done, else the exit status of the first
// device, in the order given, that failed; EXIT_PIPE when standard output's
// reader went away. Ctrl-C and SIGTERM are passed on to every device.
int RunStation(const CommandLine& line, const std::function<int(CommandLine&)>& runOne);

} // namespace mx12::cli
