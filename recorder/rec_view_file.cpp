/*
 * Reads a recorder file back into a Recording. ReadRecording loads the whole file into one string
 * and hands it to ParseRecording. ParseRecording splits the text into lines: the first must be the
 * header carrying the interval, and every later line goes through CheckSampleLine and ParseValue.
 * Values are appended column by column into a local Recording, which is moved into the caller's
 * only after the last line has passed, so any failure leaves the output empty. Each error is
 * prefixed with its 1-based line number by LineError.
 */
#include "recorder/rec_view_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace mx12 {

namespace {

constexpr std::string_view kHeader = "K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: ";
constexpr unsigned kMaxValue = 65535;
constexpr long kMaxFileBytes = 64L * 1024 * 1024;

// An unsigned decimal number from 0 to 65535 filling the whole field: digits
// only, no sign, no blanks.
bool ParseValue(std::string_view field, unsigned& value) {
    // The length check comes before from_chars. "65535" is five digits, so "000001" is refused as
    // well. The final test refuses "99999". The end test refuses a trailing blank such as "12 ".
    if (field.empty() || field.size() > 5) {
        return false;
    }
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size() && value <= kMaxValue;
}

std::string LineError(std::size_t line, const std::string& why) {
    return "line " + std::to_string(line) + ": " + why;
}

// What is wrong with a sample line, or "" when it is a good one.
std::string CheckSampleLine(std::string_view line, unsigned (&values)[REC_COLUMNS]) {
    if (line.empty()) {
        return "empty line";
    }
    int count = 0;
    std::size_t start = 0;
    // Fields past the fourth are still counted but not parsed, so the message gives the true
    // count: "1\t2\t3\t4\t" has an empty fifth field and yields "5 values, 4 expected".
    while (true) {
        const std::size_t tab = line.find('\t', start);
        const std::string_view field = line.substr(
            start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (count < REC_COLUMNS && !ParseValue(field, values[count])) {
            return "value " + std::to_string(count + 1) + " is not a number from 0 to 65535";
        }
        ++count;
        if (tab == std::string_view::npos) {
            break;
        }
        start = tab + 1;
    }
    if (count != REC_COLUMNS) {
        return std::to_string(count) + " values, 4 expected";
    }
    return "";
}

} // namespace

bool ParseRecording(std::string_view text, Recording& out, std::string& error) {
    // Cleared first so that every early return leaves the output empty.
    out = Recording{};
    Recording read;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // next is taken before end is adjusted, so a last line without '\n' still advances pos to
        // the end. A final '\n' ends the loop without counting an empty line.
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        // Drops one CR so that CR LF lines parse like LF lines.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        pos = next;
        ++lineNumber;
        if (lineNumber == 1) {
            unsigned interval = 0;
            // A prefix comparison; the interval must then fill the rest of the line.
            if (line.substr(0, kHeader.size()) != kHeader) {
                error = LineError(1, "not a recorder file (no recorder header)");
                return false;
            }
            if (!ParseValue(line.substr(kHeader.size()), interval)) {
                error = LineError(1, "the interval is not a number from 0 to 65535");
                return false;
            }
            read.interval = interval;
            continue;
        }
        unsigned values[REC_COLUMNS];
        const std::string why = CheckSampleLine(line, values);
        if (!why.empty()) {
            error = LineError(lineNumber, why);
            return false;
        }
        for (int c = 0; c < REC_COLUMNS; ++c) {
            read.columns[c].push_back(values[c]);
        }
    }
    // Reached only for empty text. A header with no samples succeeds with zero samples.
    if (lineNumber == 0) {
        error = LineError(1, "not a recorder file (the file is empty)");
        return false;
    }
    out = std::move(read);
    return true;
}

bool ReadRecording(const char* path, Recording& out, std::string& error) {
    out = Recording{};
    // fclose runs on every return path.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        // Checked before appending, so the held text never grows past 64 MiB.
        if (text.size() + got > static_cast<std::size_t>(kMaxFileBytes)) {
            error = "larger than a recorder file can be";
            return false;
        }
        text.append(chunk, got);
    }
    // fread returns 0 both at end of file and on error; ferror tells the two apart.
    if (std::ferror(file.get()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return ParseRecording(text, out, error);
}

} // namespace mx12
