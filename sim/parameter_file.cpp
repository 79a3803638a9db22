/*
 * Parses the parameter file that gives the simulator its starting records. readSmallFile() loads
 * up to kMaxFileBytes of a regular file, and readParameterFile() scans it line by line into a
 * local array. The values are copied into records only when every number is valid, so any error
 * leaves records untouched. Error messages name the line, counting newlines from 1.
 */
#include "sim/parameter_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace mx12sim {

namespace {

// The program writes 224 bytes; anything far larger is no parameter file.
constexpr std::size_t kMaxFileBytes = 4096;
// Holds both records' words in file order; the error texts assume this count is 32.
constexpr std::size_t kValues = 2 * kWords;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string lineSays(int line, const char* what) {
    return "line " + std::to_string(line) + " " + what;
}

// Reads at most kMaxFileBytes + 1 bytes of a regular file into text; "" or the reason.
std::string readSmallFile(const std::string& path, std::string& text) {
    // A FIFO or a device would block or never end; only a regular file is read.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::strerror(errno);
    // Asking for one byte more than the limit tells an oversized file apart from one of exactly
    // kMaxFileBytes: reading 4097 bytes means the file is too large.
    text.resize(kMaxFileBytes + 1);
    const std::size_t n = std::fread(text.data(), 1, text.size(), f);
    const bool failed = std::ferror(f) != 0;
    // errno is saved before fclose, which may change it.
    const int error = errno;
    std::fclose(f);
    if (failed)
        return std::strerror(error);
    if (n > kMaxFileBytes)
        return "larger than " + std::to_string(kMaxFileBytes) + " bytes";
    text.resize(n);
    return "";
}

} // namespace

std::string readParameterFile(const std::string& path, Records& records) {
    std::string text;
    if (std::string why = readSmallFile(path, text); !why.empty())
        return why;
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::array<std::uint16_t, kValues> values{};
    std::size_t count = 0;
    // Each pass leaves i on the newline or at the end, so ++i steps past it as line counts up. CR
    // counts as a blank, so CR LF endings need no case of their own.
    for (int line = 1; i < text.size(); ++line, ++i) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i == text.size() || text[i] == '\n')
            continue;
        if (!isDigit(text[i]))
            return lineSays(line, "is not a number from 0 to 65535");
        unsigned long value = 0;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            value = value * 10 + static_cast<unsigned long>(text[i] - '0');
            // Checking after each digit keeps value from overflowing: 65536 fails at its last
            // digit, and 0065535 still passes.
            if (value > 0xFFFF)
                return lineSays(line, "holds a number above 65535");
        }
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i < text.size() && text[i] != '\n')
            return lineSays(line, "is not a number from 0 to 65535");
        // A 33rd number is rejected at its own line.
        if (count == kValues)
            return lineSays(line, "is one number more than the 32 of two records");
        values[count++] = static_cast<std::uint16_t>(value);
    }
    if (count < kValues)
        return "only " + std::to_string(count) + " of 32 numbers";
    // k / kWords picks the record and k % kWords the word. With 16 words a record, the 18th value
    // (k = 17) goes to channel B's word 1.
    for (std::size_t k = 0; k < kValues; ++k)
        records[k / kWords][k % kWords] = values[k];
    return "";
}

} // namespace mx12sim
