// Recorder settings on the recorder window: interval, sample count, the
// planned recording time and the choice of the recorder file.
#pragma once

namespace mx12 {

// Reads interval and sample count, shows interval x count as days, hours,
// minutes and seconds, and zeroes the sample counter.
void CalcRecTime();

// Every commit recomputes the planned time and zeroes the sample counter,
// even when the value did not change.
int CC_NEDITRecTime(int panel, int control, int event, void* callbackData);
int CC_NEDITRecSamples(int panel, int control, int event, void* callbackData);
// Lets the operator choose the recorder file. An existing file is deleted
// once the operator has confirmed replacing it; a cancel keeps the path.
int CC_RecordFileNameBtn(int panel, int control, int event, void* callbackData);

} // namespace mx12
