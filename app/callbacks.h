// Binds the callback names of the layout resource to the program's functions.
#pragma once

namespace mx12 {

// Registers every callback the program implements with the toolkit; must run
// before the panels are loaded.
void RegisterProgramCallbacks();

} // namespace mx12
