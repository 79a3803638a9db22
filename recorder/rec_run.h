// The recording run: live values requested at the controller's answer rate
// and plotted as in the live run, and one line of four values appended to
// the recorder file each time the sampling interval has passed.
#pragma once

namespace mx12 {

// The recorder state box: "DATA-RECORDER active ..." white on red while
// recording, "DATA-RECORDER" black on light grey otherwise.
void ShowRecorderState(bool active);

// Runs the whole recording and returns 0 when it has ended: by its sample
// count, by BTNStopRecord (or anything else that sets stop_flag), or after
// 1.5 s without an answer ("Timeout RS232-Line!").
int CC_BTNStartRecord(int panel, int control, int event, void* callbackData);
// Ends a recording or a live run at its next pass and re-enables the
// controls the recording locked.
int CC_BTNStopRecord(int panel, int control, int event, void* callbackData);

} // namespace mx12
