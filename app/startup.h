// Start-up and shutdown of the program.
#pragma once

namespace mx12 {

inline constexpr const char* LAYOUT_FILE = "KVORMX12TRGVV11x.uir";

// Entry point: starts the toolkit, loads the panels, connects and runs the
// event loop. Returns 0 after a normal shutdown, -1 when start-up fails.
int WinMain(int argc, char** argv);
// Start-up without the toolkit's own start: loads the five panels, sets the
// global state, connects to the controller on port com and shows the main
// window with PARA_A. Returns 0, or -1 when a panel cannot be loaded (after
// one line on stderr saying why).
int StartUp();
// After the event loop: closes the port and discards the panels.
void ShutDown();
// Sets the start values of the global state and the displays that show them.
void InitVars();
// Panel callback of the main window: its close button quits the program.
int CC_PANEL(int panel, int event, void* callbackData);

} // namespace mx12
