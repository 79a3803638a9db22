// The connection sequence, run whenever a port is chosen: at the window's
// start, at every port change, and by mx12ctl's info.
#pragma once

namespace mx12 {

// What the connection sequence got.
struct Connection {
    int opened = 0;        // OpenPort's result: 0, or the code of the failed opening
    bool lineOk = false;   // the line check passed
    bool read[2] = {};     // channel A's and channel B's records came
    bool firmware = false; // the firmware text came whole
    bool Complete() const { return opened == 0 && lineOk && read[0] && read[1] && firmware; }
};

// Opens port `port` (unless it is open) and runs the connection sequence: the line check, both
// channels' records from RAM into the variables (target becomes RAM), shown
// to the operator, and the firmware text. A failed record read does not
// stop it. The outcome is left on the status line: the open failure with
// the port and the system's reason, the line check's failure, or the
// firmware text behind the failure of a record read.
Connection ConnectPort(int port);

} // namespace mx12
