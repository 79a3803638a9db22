/*
 * Converts both channels' records to and from the text of a parameter file. Writing goes through
 * pp: CopyVarsToPP fills it per channel, each word becomes one line, and ReplaceFile replaces the
 * text in one step. Reading loads the whole file into a fixed buffer, and ParseParaFile checks it
 * and fills 32 values. LoadParaFileValues later pushes those values through pp into the variables,
 * channel A then B.
 */
#include "params/para_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "state/para_record.h"

namespace mx12 {

namespace {

// Largest parameter file read; its 32 lines take 224 bytes as written.
constexpr std::size_t PARA_FILE_MAX_BYTES = 4096;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes the 32 values out of a parameter file's text. Returns true with
// every value set; or false, values partly written, with the reason in
// `reason`.
bool ParseParaFile(const char* text, std::size_t length, std::uint16_t* values, char* reason,
                   std::size_t reasonSize) {
    const auto fail = [&](const char* format, int number) {
        std::snprintf(reason, reasonSize, format, number);
        return false;
    };
    // A record word holds 0 to 65535; a bigger number is refused, never cut.
    constexpr std::uint64_t kLargest = 65535;
    std::size_t i = 0;
    if (length >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF') {
        i = 3; // byte-order mark of an editor that saved as UTF-8
    }
    int count = 0;
    // One pass per line: the loop's ++i steps over the '\n' that ends it, and blank-only lines
    // raise the line number without taking a value.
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
            // Checked after each digit, so value never exceeds 655359 and cannot overflow; "65536"
            // fails at its last digit.
            if (value > kLargest) {
                return fail("line %d holds a number above 65535", line);
            }
        }
        while (i < length && IsBlank(text[i])) {
            ++i;
        }
        if (i < length && text[i] != '\n') {
            return fail("line %d is not a number", line);
        }
        // Checked only once a line has parsed, so 32 numbers followed by blank lines pass, and a
        // 33rd number fails.
        if (count == PARA_FILE_VALUES) {
            return fail("more than %d numbers", PARA_FILE_VALUES);
        }
        values[count++] = static_cast<std::uint16_t>(value);
    }
    if (count < PARA_FILE_VALUES) {
        return fail("only %d of 32 numbers", count);
    }
    return true;
}

} // namespace

std::size_t FormatParaFile(char* text, std::size_t size) {
    std::size_t length = 0;
    for (int channel = 0; channel < 2; ++channel) {
        CopyVarsToPP(channel);
        for (std::uint16_t word : pp) {
            const int n =
                std::snprintf(text + length, size - length, "%5u\r\n", static_cast<unsigned>(word));
            // Each line is 7 bytes, so 32 lines make 224. The length is held at size - 1 so a
            // short buffer cannot make the next write start past its end.
            length = std::min(size - 1, length + static_cast<std::size_t>(n));
        }
    }
    return length;
}

bool WriteParaFile(const char* path, char* reason, std::size_t reasonSize) {
    char text[PARA_FILE_BYTES + 1];
    const std::size_t length = FormatParaFile(text, sizeof text);
    return ReplaceFile(path, text, length, reason, reasonSize) == 0;
}

bool ReadParaFileValues(const char* path, std::uint16_t* values, char* reason,
                        std::size_t reasonSize) {
    char text[PARA_FILE_MAX_BYTES];
    const int length = ReadWholeFile(path, text, sizeof text, reason, reasonSize);
    // A negative length from ReadWholeFile means it failed and filled reason; the parse runs only
    // on what it read.
    return length >= 0 &&
           ParseParaFile(text, static_cast<std::size_t>(length), values, reason, reasonSize);
}

void LoadParaFileValues(const std::uint16_t* values) {
    for (int channel = 0; channel < 2; ++channel) {
        for (int i = 0; i < PNUM; ++i) {
            pp[i] = values[channel * PNUM + i];
        }
        CopyPPtoVars(channel);
    }
}

void FileFailureText(char* text, std::size_t size, const char* what, const char* path,
                     const char* reason) {
    std::snprintf(text, size, "%s: %s: %s", what, path, reason);
}

} // namespace mx12
