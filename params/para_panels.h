// Transfers between the parameter panels PARA_A, PARA_B, PARA_C and the
// channel variables.
#pragma once

namespace mx12 {

// Reads every parameter control into its variable.
void GetPanelValues();
// Writes every variable into its control.
void SetPanelValues();

} // namespace mx12
