// Constant fills of the strip-chart histories: at start-up, when a live run
// starts and at Stop.
#pragma once

namespace mx12 {

// Every sample of arrayNORM becomes reference + tolerance, reference -
// tolerance, reference, and value for the other three traces. Not clamped.
void FillarrayNORM(int tolerance, int reference, int value);
// Every sample of arrayRAW becomes the pair (a, b).
void FillarrayRAW(int a, int b);

} // namespace mx12
