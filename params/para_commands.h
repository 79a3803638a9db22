// The parameter commands of the main panel: teach, reset and refresh, send
// and get, and the three radio buttons that choose where send and get go.
#pragma once

namespace mx12 {

// Left click: says a teach starts. Commit: sends the teach order with channel
// A's parameters from the panels, waits for the answer, reads both channels
// back from RAM and shows them.
int CC_ButtonTeach(int panel, int control, int event, void* callbackData);
// Commit: sends the reset (refresh) order with channel A's parameters and
// reads channel A back from RAM into the variables; the panels stay as they
// are.
int CC_ButtonReset(int panel, int control, int event, void* callbackData);
int CC_ButtonRefresh(int panel, int control, int event, void* callbackData);
// Left click (the mouse press) only: sends both channels' parameters from the
// panels to the controller's RAM or EEPROM, 0.1 s apart, waiting for no
// answer; or writes them to a parameter file.
int CC_BTNSend(int panel, int control, int event, void* callbackData);
// Left click: says a get starts. Commit: reads both channels from RAM, EEPROM
// or a parameter file and shows the variables on the panels, whether or not
// every read succeeded.
int CC_BTNGet(int panel, int control, int event, void* callbackData);
// Value changed: the button turned on chooses its target; any of them turned
// off falls back to RAM.
int CC_RBTRam(int panel, int control, int event, void* callbackData);
int CC_RBTEeprom(int panel, int control, int event, void* callbackData);
int CC_RBTFile(int panel, int control, int event, void* callbackData);

// Shows `target` on the three radio buttons: its button on, the others off.
// Whoever changes target calls it.
void ShowTarget();

} // namespace mx12
