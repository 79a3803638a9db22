#include "link/blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "link/exchange.h"
#include "link/frame.h"
#include "state/globals.h"
#include "state/status.h"

namespace mx12 {

namespace {

constexpr char kPackageTimeout[] = "Timeout while reading data package!";
constexpr char kPackageOutOfStep[] = "Answer out of step while reading data package!";
constexpr char kPackageExtraBytes[] = "Extra bytes while reading data package!";

// Where a package block lands, by data source; other sources are not stored.
constexpr std::uint16_t* kPackageArrays[] = {
    yArrayA, yArrayB, yArrayA, yArrayA, yArrayA, yArrayB, yArrayA, yArrayB,
};

// Where a raw 64-word block lands, by its offset; other offsets are not stored.
struct Data64Destination {
    int offset;
    std::uint16_t* words;
};
constexpr Data64Destination kData64Destinations[] = {
    {0, yArrayA},
    {64, yArrayA + 64},
    {128, yArrayB},
    {192, yArrayB + 64},
};

std::uint16_t* PackageArray(int source) {
    return source >= 0 && source < static_cast<int>(std::size(kPackageArrays))
               ? kPackageArrays[source]
               : nullptr;
}

std::uint16_t* Data64Array(int offset) {
    for (const Data64Destination& d : kData64Destinations) {
        if (d.offset == offset) {
            return d.words;
        }
    }
    return nullptr;
}

// A failed read leaves no part of an old package behind.
void ClearPackages() {
    std::fill_n(yArrayA, PACKAGE_SAMPLES, 0);
    std::fill_n(yArrayB, PACKAGE_SAMPLES, 0);
}

// Word i of the raw block at the start of szReadBuf.
std::uint16_t RawWord(int i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(szReadBuf[2 * i]) << 8 |
                                      static_cast<unsigned char>(szReadBuf[2 * i + 1]));
}

} // namespace

int ReadData256(int block, int source, int orderCode) {
    // Any other block number would address words outside the sample arrays.
    if (block < 1 || block > MAXBLOCK) {
        return BLOCK_REFUSED;
    }
    SendWordsRequest(orderCode, static_cast<std::uint16_t>((block - 1) * BLOCK_SAMPLES),
                     static_cast<std::uint16_t>(source));
    std::snprintf(szStatus, sizeof szStatus, "Waiting for data package %d ...", block);
    ShowStatus();

    // The time is tested before the queue in each pass, so an answer that
    // completes in the pass in which the time runs out still counts as late:
    // it is read and thrown away.
    bool timedOut = false;
    const int waiting = WaitInQueue(FRAME_LEN, TIMEOUT, timedOut, true);
    const int read = ReadWaiting(waiting, LineWhat::Frame, FRAME_LEN);
    // Only one whole answer frame in step with the line is a block; anything
    // else would put stale or shifted samples into the package.
    if (timedOut || read != FRAME_LEN || !RxFrameInStep()) {
        // A few stray bytes behind the answer are no second answer: they are
        // called what they are.
        CopyBounded(szStatus, timedOut || read < FRAME_LEN ? kPackageTimeout
                              : !RxFrameInStep()           ? kPackageOutOfStep
                                                           : kPackageExtraBytes);
        ShowStatus();
        ClearPackages();
        return -1;
    }
    AppendText(szStatus, " received!");
    if (std::uint16_t* samples = PackageArray(source)) {
        for (int i = 0; i < BLOCK_SAMPLES; ++i) {
            samples[(block - 1) * BLOCK_SAMPLES + i] = RxPayloadWord(i);
        }
    }
    ShowStatus();
    return 0;
}

int ReadData64(int offset, int second, int orderCode) {
    SendWordsRequest(orderCode, static_cast<std::uint16_t>(offset),
                     static_cast<std::uint16_t>(second));
    SetStatusLine("Waiting for Data[64] ...");

    bool timedOut = false;
    const int waiting = WaitInQueue(DATA64_BYTES, TIMEOUT, timedOut, false);
    // The raw block has no sync word: it is taken as it comes.
    const int read = ReadWaiting(waiting, LineWhat::Block, DATA64_BYTES);
    int result = 0;
    if (timedOut) {
        CopyBounded(szStatus, "Timeout-RS-232 while reading 64 data-words!");
        ClearPackages();
    } else if (read == DATA64_BYTES) {
        CopyBounded(szStatus, "Data[64] block received!");
        result = DATA64_BYTES / 2;
        if (std::uint16_t* words = Data64Array(offset)) {
            for (int i = 0; i < DATA64_BYTES / 2; ++i) {
                words[i] = RawWord(i);
            }
        }
    }
    ShowStatus();
    return result;
}

} // namespace mx12
