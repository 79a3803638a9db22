// The window as the front end of the exchanges: the status line shows their
// texts, the parameter panels give and show the parameters.
#pragma once

namespace mx12 {

// Makes the window the front end in use. Its panels must be loaded.
void UseWindowFrontEnd();

} // namespace mx12
