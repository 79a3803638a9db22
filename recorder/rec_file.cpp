/*
 * Writes the recorder file's header and sample lines through WriteBytesToFile and ArrayToFile. It
 * also builds the failure message from LastFileError and derives the 16-bit seconds clock from
 * Timer.
 */
#include "recorder/rec_file.h"

#include <cmath>
#include <cstdio>

#include "platform/utility.h"
#include "rarer/live_values.h"

namespace mx12 {

bool WriteRecorderHeader(const char* path, std::uint16_t interval) {
    // sizeof counts the header's terminator, so 45 + 8 bytes covers 44 characters, up to five
    // digits, CR, LF and the final null.
    char line[sizeof RECORDER_HEADER + 8];
    const int n = std::snprintf(line, sizeof line, "%s%u\r\n", RECORDER_HEADER, unsigned{interval});
    return WriteBytesToFile(path, line, static_cast<std::size_t>(n), FileMode::Create) == 0;
}

bool AppendRecorderSample(const char* path) {
    const std::uint32_t sample[] = {static_cast<std::uint32_t>(valNORMA),
                                    static_cast<std::uint32_t>(valNORMB), adcCHA, adcCHB};
    return ArrayToFile(path, sample, 4, 4, '\t', 0, FileMode::Append) == 0;
}

void RecorderFailureText(char* text, std::size_t size, const char* path) {
    std::snprintf(text, size, "Recorder file cannot be written: %s: %s", path, LastFileError());
}

std::uint16_t WholeSeconds() {
    // fmod keeps its argument's sign, so a negative time is moved into 0..65535 by adding 65536.
    // The final check turns anything else, such as NaN, into 0.
    double seconds = std::fmod(std::floor(Timer()), 65536.0);
    if (seconds < 0) {
        seconds += 65536.0;
    }
    return seconds >= 0 && seconds < 65536.0 ? static_cast<std::uint16_t>(seconds) : 0;
}

} // namespace mx12
