// The parameter file as the window uses it: chosen in the file dialog,
// written from and read into the parameter panels' values.
#pragma once

#include "platform/toolkit.h"
#include "window/window_state.h"

namespace mx12 {

// Opens the file dialog for the parameter file (start directory: where the
// last parameter file was chosen, at first where the user may write files,
// default name "MX12para.cfg", filter "*.cfg") with the given accept button.
// The chosen path goes into file_name. Returns 1 when a file was chosen, 0
// when none was. A chosen path that does not fit file_name is refused with a
// status text and file_name stays as it was.
int SelectParaFile(FileButton button);

// Writes both channels' parameters, as the panels show them, to file_name.
// A failure leaves the previous file as it was and says why on the status
// line. Afterwards pp holds channel B's record.
void SendParaToFile();

// Asks for the file, then loads its 32 values into the channel variables
// (LoadParaFileValues). A file that cannot be read whole changes no variable
// and says why on the status line. The panels are left to the caller.
void ReadParaFromFile();

} // namespace mx12
