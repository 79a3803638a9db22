// The recording viewer: a recorder file shown again in a window of its own,
// its NORM columns and its ADC columns each on a graph, against the sample
// number or, when the file's interval is above 0, against the time.
#pragma once

namespace mx12 {

extern int panelRecView; // the viewer window, loaded at start-up

// Sets the viewer up once its panel is loaded.
void SetUpRecordingViewer();

// Reads the recorder file and shows it in the viewer window. A file that is
// not a recorder file or has a bad line is refused on the viewer's own status
// line, naming the line and why, and the window keeps what it showed; a file
// shown clears that line. Returns whether the file is shown.
bool OpenRecording(const char* path);

// "Open recording..." on the recorder window: asks for the file, then
// OpenRecording.
int CC_BTNOpenRecording(int panel, int control, int event, void* callbackData);
// The X axis: sample number (1) or time in seconds (2).
int CC_RNGViewX(int panel, int control, int event, void* callbackData);
// Closing the viewer window hides it.
int CC_RECVIEW(int panel, int event, void* callbackData);

} // namespace mx12
