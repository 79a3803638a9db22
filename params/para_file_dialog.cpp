/*
 * Connects the parameter file to the window. SelectParaFile fills file_name from the file dialog,
 * and SendParaToFile writes the panels' values there. ReadParaFromFile asks for a file itself and
 * loads it into the variables. Failures go to the status line.
 */
#include "params/para_file_dialog.h"

#include <cstdint>

#include "params/para_file.h"
#include "params/para_panels.h"
#include "window/file_dirs.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/status.h"

namespace mx12 {

namespace {

// Shows "<what>: <file_name>: <reason>". The text is longer than szStatus
// can hold, so it is composed here.
void ShowFileFailure(const char* what, const char* reason) {
    // Sized for the longer of the two prefixes used, the longest path and the longest reason.
    char text[sizeof "Parameter file not written: " + MAX_PATHNAME_LEN + FILE_REASON_LEN];
    FileFailureText(text, sizeof text, what, file_name, reason);
    SetStatusLine(text);
}

} // namespace

int SelectParaFile(FileButton button) {
    FileSelectOptions options{FileDir(FileKind::Parameter), "MX12para.cfg", "*.cfg",
                              "K-VOR-MX12 Parameter File", button};
    const int result = FileSelectPopup(options, file_name, sizeof file_name);
    if (result > 0) {
        RememberFileDir(FileKind::Parameter, file_name);
    }
    // Other results without a chosen file change no status text.
    if (result == TK_ERR_GENERAL) {
        SetStatusLine("Parameter file not used: its path is longer than 259 characters");
    }
    return result > 0 ? 1 : 0;
}

void SendParaToFile() {
    // The panels are read into the variables first, so the file holds what the operator sees.
    GetPanelValues();
    char reason[FILE_REASON_LEN];
    if (!WriteParaFile(file_name, reason, sizeof reason)) {
        ShowFileFailure("Parameter file not written", reason);
    }
}

void ReadParaFromFile() {
    if (SelectParaFile(FileButton::Load) == 0) {
        return;
    }
    char reason[FILE_REASON_LEN];
    std::uint16_t values[PARA_FILE_VALUES];
    if (!ReadParaFileValues(file_name, values, reason, sizeof reason)) {
        ShowFileFailure("Parameter file not read", reason);
        return;
    }
    // Only a file read whole reaches the variables.
    LoadParaFileValues(values);
}

} // namespace mx12
