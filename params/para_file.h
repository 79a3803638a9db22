// The parameter file: both channels' records, channel A first, as 32 lines
// of text, one unsigned decimal number per line, right-aligned in 5
// characters and ended by carriage return + line feed.
#pragma once

#include "platform/toolkit.h"

namespace mx12 {

// Opens the file dialog for the parameter file (start directory proj_dir,
// default name "MX12para.cfg", filter "*.cfg") with the given accept button.
// The chosen path goes into file_name. Returns 1 when a file was chosen, 0
// when none was. A chosen path that does not fit file_name is refused with a
// status text and file_name stays as it was.
int SelectParaFile(FileButton button);

// Writes both channels' parameters, as the panels show them, to file_name.
// A failure leaves the previous file as it was and says why on the status
// line. Afterwards pp holds channel B's record.
void SendParaToFile();

// Asks for the file, then loads its 32 values into the channel variables:
// values 1 to 16 through channel A, 17 to 32 through channel B, so channel
// B's block decides the common variables. A file that cannot be read whole
// changes no variable and says why on the status line. The panels are left
// to the caller. The file may hold blanks on either side of a value, line
// ends of LF or CR LF, empty lines and a leading UTF-8 byte-order mark; each
// value is taken as unsigned 32-bit and keeps its low 16 bits.
void ReadParaFromFile();

} // namespace mx12
