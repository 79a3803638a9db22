#include "rarer/package.h"

#include <algorithm>

#include "link/blocks.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/events.h"
#include "platform/utility.h"
#include "rarer/graph_source.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12 {

std::uint16_t upArray[GRAPH_ARRAY_LEN];
std::uint16_t loArray[GRAPH_ARRAY_LEN];
std::uint16_t refArray[GRAPH_ARRAY_LEN];

namespace {

constexpr std::uint16_t MARKER_HIGH = 1024;

// Waits `seconds` from now, processing events all the while; between events
// it sleeps until the next one or the end of the pause.
void PauseProcessingEvents(double seconds) {
    const double end = Timer() + seconds;
    for (double left = seconds; left > 0; left = end - Timer()) {
        ProcessSystemEvents(left);
    }
}

} // namespace

PackageArrays PackageArraysOf(int source) {
    const GraphSource* s = FindGraphSource(source);
    // The package lands in the array of the source's own channel; the other
    // array is overwritten with the marker line.
    std::uint16_t* data = s != nullptr && s->channel == SourceChannel::B ? yArrayB : yArrayA;
    return {data, data == yArrayA ? yArrayB : yArrayA};
}

PackageResult FetchPackage(int s, const std::function<void(int block)>& blockRead) {
    const GraphSource* source = FindGraphSource(s);
    if (!PackageAccepted(source, trigmode)) {
        SetStatusLine("No valid DATA available for this source.");
        return PackageResult::NoPackage;
    }
    const int markerStep = source->markerStep();
    const std::uint16_t level = source->level();
    const PackageArrays arrays = PackageArraysOf(s);

    for (int block = 1; block <= PACKAGE_BLOCKS; ++block) {
        order = ORD_DATABLOCK;
        if (ReadData256(block, s, ORD_DATABLOCK) != 0) {
            return PackageResult::ReadFailed;
        }
        ShowStatus();
        if (blockRead) {
            blockRead(block);
        }
        PauseProcessingEvents(BLOCK_PAUSE);
        if (Quitting()) {
            return PackageResult::ReadFailed;
        }
    }

    const auto [minimum, maximum] = std::minmax_element(arrays.data, arrays.data + PACKAGE_SAMPLES);
    for (int i = 0; i < PACKAGE_SAMPLES; ++i) {
        arrays.marker[i] = i < markerStep ? 0 : MARKER_HIGH;
        refArray[i] = level;
        upArray[i] = *maximum;
        loArray[i] = *minimum;
    }
    return PackageResult::Fetched;
}

PackageResult FetchPackageView(int source, const std::function<void()>& afterLive,
                               const std::function<void(int block)>& blockRead) {
    // A live request with pp as the last exchange left it; its answer is
    // awaited but not decoded into the live values.
    order = ORD_LIVE;
    SendRequest(ORD_LIVE);
    WaitRxFull();
    if (afterLive) {
        afterLive();
    }
    PackageResult result;
    {
        ReceiveCallbackPause pause;
        EmptyQueues(com);
        result = FetchPackage(source, blockRead);
    }
    // The callback is back before the queues are emptied, output first.
    EmptyQueuesOutputFirst(com);
    return result;
}

} // namespace mx12
