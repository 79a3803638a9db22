// The connection sequence, run at start-up and after every port change.
#pragma once

namespace mx12 {

// Opens and configures the port, installs the receive callback and runs the
// connection sequence: line check, both channels' parameters from RAM into the
// variables and panels, firmware text. Leaves the outcome on the status line.
void InitRS232(int port);

} // namespace mx12
