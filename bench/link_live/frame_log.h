// mx12sim's frame log: every frame it received, with the times of its bytes
// and of its answer's on the controller's side of the wire.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// One line of the log; times in steady-clock seconds, -1 for none.
struct Frame {
    double firstByte = -1, complete = -1, answerFirst = -1, answerLast = -1;
    std::size_t answerBytes = 0, written = 0;
    int order = 0;
    bool Answered() const { return answerBytes > 0 && written == answerBytes; }
};

std::vector<Frame> ReadLog(const std::string& path);
// Frames whose first byte came within [from, to].
std::vector<Frame> FramesBetween(const std::vector<Frame>& log, double from, double to);

} // namespace bench
