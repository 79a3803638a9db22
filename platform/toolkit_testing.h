// What tests (and the fuzz targets and benchmarks) need of the toolkit beyond
// what the program uses: answers queued for the file dialogs, callbacks called
// as the event dispatch would call them, and tearing the toolkit down between
// programs. The program itself never includes this header.
#pragma once

#include "platform/toolkit.h"

// Tears down what InitToolkit built.
void CloseToolkit();

// Queues the answer of the next FileSelectPopup call instead of showing the
// dialog: result and path as the dialog would have given them.
void QueueFileSelectAnswer(int result, const char* path);
// Queues the operator's answer to the next "replace the existing file?"
// question (confirmReplace), asked by the dialog or for a queued existing
// file. A queued existing file whose question finds no queued answer counts
// as No. After a No the dialog stays open: the next queued answer is the
// operator's next choice, and with none queued the dialog ends as cancelled.
void QueueReplaceAnswer(bool replace);
// Calls a control's callback as the event dispatch would (tests and
// automation). Returns the callback's result (0 for a control without one),
// or a negative ToolkitError.
int CallCtrlCallback(int panel, int control, int event);
int CallPanelCallback(int panel, int event);
// Handle of the first loaded panel with that resource number, or negative.
int PanelHandleByResource(int resourceNumber);
