/*
 * Reads the simulator's tab-separated frame log into Frame records and picks the records whose
 * first byte falls in a time window. ReadLog's result is what FramesBetween filters, and the
 * live-exchange analysis chains the two.
 */
#include "bench/link_live/frame_log.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

double ParseTime(const std::string& field) {
    // A dash marks a time that never came and maps to -1, the Frame default. Any other field goes
    // through strtod, so an empty or non-numeric field reads as 0.
    return field == "-" ? -1 : std::strtod(field.c_str(), nullptr);
}

} // namespace

std::vector<Frame> ReadLog(const std::string& path) {
    std::vector<Frame> frames;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string f[7];
        for (std::string& field : f) {
            std::getline(fields, field, '\t');
        }
        Frame r;
        r.firstByte = ParseTime(f[0]);
        r.complete = ParseTime(f[1]);
        r.answerFirst = ParseTime(f[2]);
        r.answerLast = ParseTime(f[3]);
        r.answerBytes = std::strtoul(f[4].c_str(), nullptr, 10);
        r.written = std::strtoul(f[5].c_str(), nullptr, 10);
        r.order = std::atoi(f[6].c_str());
        frames.push_back(r);
    }
    return frames;
}

std::vector<Frame> FramesBetween(const std::vector<Frame>& log, double from, double to) {
    std::vector<Frame> picked;
    for (const Frame& r : log) {
        if (r.firstByte >= from && r.firstByte <= to) {
            picked.push_back(r);
        }
    }
    return picked;
}

} // namespace bench
