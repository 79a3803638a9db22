// The branding strip at the top of the main panel.
#pragma once

namespace mx12 {

// Draws brand row 0..6 (band colour, logo, company lines, program name and
// version). Row 5 and numbers outside 0..6 change nothing.
void ShowLogo(int brand);
// Creates one bold text on the main panel in the application font.
void ShowInfoText(int bgColor, int textColor, const char* text, int left, int top, int pointSize);

} // namespace mx12
