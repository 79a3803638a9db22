#include "params/para_file.h"

#include <cstdint>
#include <cstdio>

#include "params/para_panels.h"
#include "platform/files.h"
#include "platform/utility.h"
#include "state/file_dirs.h"
#include "state/globals.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

namespace {

constexpr int PARA_FILE_VALUES = 2 * PNUM;
// Largest parameter file read; its 32 lines take 224 bytes as written.
constexpr std::size_t PARA_FILE_MAX_BYTES = 4096;
constexpr std::size_t REASON_LEN = 160;
constexpr std::size_t LINE_LEN = 7; // "%5u\r\n"

// Shows "<what>: <file_name>: <reason>". The text is longer than szStatus
// can hold, so it is composed here.
void ShowFileFailure(const char* what, const char* reason) {
    char text[sizeof "Parameter file not written: " + MAX_PATHNAME_LEN + REASON_LEN];
    std::snprintf(text, sizeof text, "%s: %s: %s", what, file_name, reason);
    SetStatusLine(text);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes the 32 values out of a parameter file's text. Returns true with
// every value set; or false, values partly written, with the reason in
// `reason`.
bool ParseParaFile(const char* text, std::size_t length, std::uint32_t* values, char* reason,
                   std::size_t reasonSize) {
    const auto fail = [&](const char* format, int number) {
        std::snprintf(reason, reasonSize, format, number);
        return false;
    };
    std::size_t i = 0;
    if (length >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF') {
        i = 3; // byte-order mark of an editor that saved as UTF-8
    }
    int count = 0;
    for (int line = 1; i < length; ++line, ++i) {
        while (i < length && IsBlank(text[i])) {
            ++i;
        }
        if (i == length || text[i] == '\n') {
            continue; // an empty line
        }
        if (text[i] == '-') {
            return fail("line %d holds a negative number", line);
        }
        if (!IsDigit(text[i])) {
            return fail("line %d is not a number", line);
        }
        std::uint64_t value = 0;
        for (; i < length && IsDigit(text[i]); ++i) {
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
            if (value > UINT32_MAX) {
                return fail("line %d holds a number above 4294967295", line);
            }
        }
        while (i < length && IsBlank(text[i])) {
            ++i;
        }
        if (i < length && text[i] != '\n') {
            return fail("line %d is not a number", line);
        }
        if (count == PARA_FILE_VALUES) {
            return fail("more than %d numbers", PARA_FILE_VALUES);
        }
        values[count++] = static_cast<std::uint32_t>(value);
    }
    if (count < PARA_FILE_VALUES) {
        return fail("only %d of 32 numbers", count);
    }
    return true;
}

} // namespace

int SelectParaFile(FileButton button) {
    FileSelectOptions options{FileDir(FileKind::Parameter), "MX12para.cfg", "*.cfg",
                              "K-VOR-MX12 Parameter File", button};
    const int result = FileSelectPopup(options, file_name, sizeof file_name);
    if (result > 0) {
        RememberFileDir(FileKind::Parameter, file_name);
    }
    if (result == TK_ERR_GENERAL) {
        SetStatusLine("Parameter file not used: its path is longer than 259 characters");
    }
    return result > 0 ? 1 : 0;
}

void SendParaToFile() {
    GetPanelValues();
    char text[PARA_FILE_VALUES * LINE_LEN + 1];
    std::size_t length = 0;
    for (int channel = 0; channel < 2; ++channel) {
        CopyVarsToPP(channel);
        for (std::uint16_t word : pp) {
            length += static_cast<std::size_t>(std::snprintf(
                text + length, sizeof text - length, "%5u\r\n", static_cast<unsigned>(word)));
        }
    }
    char reason[REASON_LEN];
    if (ReplaceFile(file_name, text, length, reason, sizeof reason) < 0) {
        ShowFileFailure("Parameter file not written", reason);
    }
}

void ReadParaFromFile() {
    if (SelectParaFile(FileButton::Load) == 0) {
        return;
    }
    char text[PARA_FILE_MAX_BYTES];
    char reason[REASON_LEN];
    std::uint32_t values[PARA_FILE_VALUES];
    const int length = ReadWholeFile(file_name, text, sizeof text, reason, sizeof reason);
    if (length < 0 ||
        !ParseParaFile(text, static_cast<std::size_t>(length), values, reason, sizeof reason)) {
        ShowFileFailure("Parameter file not read", reason);
        return;
    }
    // Only a file read whole reaches the variables.
    for (int channel = 0; channel < 2; ++channel) {
        for (int i = 0; i < PNUM; ++i) {
            pp[i] = static_cast<std::uint16_t>(values[channel * PNUM + i]);
        }
        CopyPPtoVars(channel);
    }
}

} // namespace mx12
