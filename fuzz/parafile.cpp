// The parameter file on arbitrary bytes. The input is written to a file,
// the file dialog is answered with it in advance, and the reader the Get
// command uses (ReadParaFromFile) loads it.
//
// Checked: a file is taken whole or not at all. A parameter file (an
// optional UTF-8 byte-order mark, then lines each holding one unsigned
// decimal number from 0 to 65535 or nothing, with blanks, tabs and carriage
// returns on either side; 32 numbers; at most 4096 bytes) sets every channel
// variable to its number, channel B's block deciding the common ones; any
// other file (a bigger number too) changes no variable and says why on the status
// line. Then the variables go to the panels and SendParaToFile writes them:
// the file holds the two records as 32 lines of "%5u\r\n", and reading it
// back gives the same values.
#include "fuzz/support.h"
#include "app/window_front_end.h"
#include "params/para_file_dialog.h"
#include "params/para_panels.h"
#include "platform/toolkit.h"
#include "platform/utility.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/para_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit_testing.h"

using fuzz::Require;
using namespace mx12;

namespace {

constexpr std::size_t kValues = 2 * PNUM;

// The channel variables.
int* const kVariables[] = {
    &powerA, &refA,     &tolA,        &triglvlA,   &pretriggerA, &powerB,   &refB,
    &tolB,   &triglvlB, &pretriggerB, &hysteresis, &polarity,    &hold,     &average,
    &hwmode, &evalmode, &trigmode,    &outmode,    &anamode,     &scantime,
};
constexpr int kVariableCount = static_cast<int>(std::size(kVariables));
using Variables = std::array<int, kVariableCount>;

// The variable (its place in kVariables) each record word of channel A and
// of channel B holds; -1 for word 0, the channel number, which none keeps.
constexpr int kRecordWords[2][PNUM] = {
    {-1, 0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 4, 19},
    {-1, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 9, 19},
};

Variables Now() {
    Variables now;
    for (int i = 0; i < kVariableCount; ++i) {
        now[i] = *kVariables[i];
    }
    return now;
}

void Set(const Variables& values) {
    for (int i = 0; i < kVariableCount; ++i) {
        *kVariables[i] = values[i];
    }
}

// Values every panel control can hold, each different, so that a value in
// the wrong variable shows.
constexpr Variables kBefore = {101,  102,  103,  0x4123, 105,  201,  202,  203,  0x8321, 205,
                               1001, 1002, 1003, 1004,   1005, 1006, 1007, 1008, 1009,   1010};
constexpr Variables kScrambled = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The 32 numbers of a parameter file, or nothing when the bytes are not one.
std::optional<std::array<std::uint32_t, kValues>> ParameterFile(std::string_view text) {
    if (text.size() > 4096) {
        return std::nullopt;
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::array<std::uint32_t, kValues> values{};
    std::size_t count = 0;
    for (;;) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() && IsBlank(line.front())) {
            line.remove_prefix(1);
        }
        while (!line.empty() && IsBlank(line.back())) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            if (count == kValues || line.find_first_not_of("0123456789") != line.npos) {
                return std::nullopt;
            }
            std::uint64_t value = 0;
            for (char digit : line) {
                value = value * 10 + static_cast<std::uint64_t>(digit - '0');
                if (value > 65535) {
                    return std::nullopt;
                }
            }
            values[count++] = static_cast<std::uint32_t>(value);
        }
        if (end == text.npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    if (count != kValues) {
        return std::nullopt;
    }
    return values;
}

// What the variables hold after a file with these numbers was loaded:
// channel A's record, then channel B's, so B's common words stay.
Variables Loaded(const std::array<std::uint32_t, kValues>& numbers, Variables values) {
    for (int channel = 0; channel < 2; ++channel) {
        for (int word = 1; word < PNUM; ++word) {
            values[kRecordWords[channel][word]] = static_cast<std::uint16_t>(
                numbers[static_cast<std::size_t>(channel * PNUM + word)]);
        }
    }
    return values;
}

// The parameter file the program writes for these variables.
std::string FileFor(const Variables& values) {
    std::string text;
    for (int channel = 0; channel < 2; ++channel) {
        for (int word = 0; word < PNUM; ++word) {
            const int index = kRecordWords[channel][word];
            char line[16];
            std::snprintf(line, sizeof line, "%5u\r\n",
                          static_cast<unsigned>(
                              index < 0 ? channel : static_cast<std::uint16_t>(values[index])));
            text += line;
        }
    }
    return text;
}

std::string g_input;   // where the input goes for the reader
std::string g_written; // where SendParaToFile writes

// Loads `path` as the operator's Get from a file does.
void ReadFile(const std::string& path) {
    QueueFileSelectAnswer(VAL_EXISTING_FILE_SELECTED, path.c_str());
    ReadParaFromFile();
}

std::string StatusLine() {
    char text[512] = "";
    GetCtrlVal(panelHandle, PANEL_STATUS, text, sizeof text);
    return text;
}

std::string FileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    Require(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::StartToolkit(argc, argv);
    const char* layout = MX12_LAYOUT_PATH;
    panelHandle = LoadPanel(0, layout, PANEL);
    Require(panelHandle > 0);
    panelPARA_A = LoadPanel(panelHandle, layout, PARA_A);
    panelPARA_B = LoadPanel(panelHandle, layout, PARA_B);
    panelPARA_C = LoadPanel(panelHandle, layout, PARA_C);
    Require(panelPARA_A > 0 && panelPARA_B > 0 && panelPARA_C > 0);
    UseWindowFrontEnd();

    // In memory when the system offers it: the writer flushes every file to
    // the disk.
    const QString dir =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    const QString stem =
        dir + QStringLiteral("/mx12-fuzz-parafile-%1").arg(QCoreApplication::applicationPid());
    g_input = (stem + QStringLiteral("-in.cfg")).toStdString();
    g_written = (stem + QStringLiteral("-out.cfg")).toStdString();
    std::atexit([] {
        std::remove(g_input.c_str());
        std::remove(g_written.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* file = std::fopen(g_input.c_str(), "wb");
    Require(file != nullptr);
    Require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    Require(std::fclose(file) == 0);

    Set(kBefore);
    SetCtrlVal(panelHandle, PANEL_STATUS, "");
    ReadFile(g_input);
    if (const auto numbers = ParameterFile(bytes)) {
        Require(Now() == Loaded(*numbers, kBefore));
    } else {
        Require(Now() == kBefore);
        Require(StatusLine().starts_with("Parameter file not read: "));
    }

    // Whatever the variables hold now, written and read back.
    Require(CopyBounded(file_name, g_written));
    SetPanelValues();
    SendParaToFile();
    const Variables written = Now();
    Require(FileBytes(g_written) == FileFor(written));
    Set(kScrambled);
    ReadFile(g_written);
    Require(Now() == written);
    return 0;
}
