// Transfers between the parameter panels PARA_A, PARA_B, PARA_C and the
// channel variables.
#pragma once

namespace mx12 {

// Reads every parameter control into its variable.
void GetPanelValues();
// Writes every variable into its control.
void SetPanelValues();
// Notes whether the last read of a channel (0: A, 1: B) from the controller
// brought its record, and lights the "Not read from the controller" lamp of
// every parameter panel whose values were not read: a channel's own panel
// after its read failed, the common panel while neither channel's last read
// succeeded.
void MarkChannelRead(int channel, bool read);

} // namespace mx12
