// The line's physical limits and the targets the benchmark judges by.
#pragma once

#include "link/exchange.h"
#include "link/frame.h"
#include "rarer/data_view.h"

namespace bench {

// The line: a 36-byte frame of 10-bit characters at 19200 baud.
constexpr double kFrameSeconds = mx12::FRAME_LEN * 10.0 / 19200.0; // 18.75 ms
constexpr double kExchangeSeconds = 2 * kFrameSeconds;             // request and answer
constexpr double kLineRate = 1.0 / kExchangeSeconds;               // 26.67 per second
// Connection sequence: line check, two parameter reads, firmware text, and
// the pause the line check makes before reading its answer.
constexpr double kConnectMinimum = 4 * kExchangeSeconds + mx12::DIRECT_READ_PAUSE;
// Data-package view: the live exchange, the block exchanges and the pause
// after each block; its time divided by this floor is at most the target.
constexpr double kDataViewFloor =
    (1 + mx12::PACKAGE_BLOCKS) * kExchangeSeconds + mx12::PACKAGE_BLOCKS * mx12::BLOCK_PAUSE;
constexpr double kDataViewTarget = 1.03;

constexpr double kConnectTarget = 1.05; // ratio to kConnectMinimum, at most
constexpr double kRateTarget = 0.995;   // ratio to kLineRate, at least
constexpr double kCpuLimit = 0.05;      // CPU seconds per wall second
// The turnaround that still allows kRateTarget of the line rate.
constexpr double kTurnaroundLimit = kExchangeSeconds * (1.0 / kRateTarget - 1.0);
// The program against the reference client of the same run: the share of its
// rate, at least, and how much longer its median turnaround may be, in seconds.
constexpr double kReferenceRateTarget = 0.99;
constexpr double kTurnaroundExcessLimit = 0.0001;
// A paced recording with interval 0 against the paced live run of the same
// benchmark: the share of its exchange rate, at least.
constexpr double kRecordingRateTarget = 0.995;
// A paced live run with the line monitor open and following its newest
// entry, against the same run without it: the share of its exchange rate, at
// least, and the CPU it may add, in CPU seconds per wall second.
constexpr double kMonitorRateTarget = 0.99;
constexpr double kMonitorCpuLimit = 0.01;
// Growth of the resident memory from the end of the first minute to the end
// of a long run: a leak of 64 bytes per exchange reaches it within ten
// minutes, while the allocator's own ups and downs stay well below it.
constexpr double kGrowthLimitKiB = 1024;
// A turnaround or a simulator delay longer than this counts as a stall.
constexpr double kStall = 0.005;

} // namespace bench
