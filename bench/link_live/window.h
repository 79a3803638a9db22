// The program's main window for a benchmark that presses its buttons: a
// display to show it on, the start-up, and letting it settle.
#pragma once

namespace bench {

bool HasText(const char* text);
// False, after saying how to get one, when there is no display to show the
// main window on. `benchmark` names the program in the message.
bool HaveDisplay(const char* benchmark);
// Starts the toolkit and the program, which connects to port 1 and shows its
// main window, and lets the window settle. False when that fails.
bool StartProgram(char* program);
// Lets the window settle (mapped, painted, pending work done).
void Settle(double seconds);

} // namespace bench
