// The controller's data package of a graph source: fetched in eight blocks
// of 16 samples, with the guide lines drawn beside it worked out from it.
#pragma once

#include <cstdint>
#include <functional>

#include "state/globals.h"

namespace mx12 {

// A package comes in eight blocks, each followed by a pause of 0.1 s.
inline constexpr int PACKAGE_BLOCKS = 8;
inline constexpr double BLOCK_PAUSE = 0.1;

// The package maximum, minimum and the level value as constant lines; words
// 0 to 127 are used.
extern std::uint16_t upArray[GRAPH_ARRAY_LEN];
extern std::uint16_t loArray[GRAPH_ARRAY_LEN];
extern std::uint16_t refArray[GRAPH_ARRAY_LEN];

// Where a fetched package lies: the array of the source's own channel, and
// the other array, which holds the marker line.
struct PackageArrays {
    std::uint16_t* data;
    std::uint16_t* marker;
};
PackageArrays PackageArraysOf(int source);

// Outcome of FetchPackage.
enum class PackageResult { Fetched, NoPackage, ReadFailed };

// Fetches the package of graph source `source` block by block, with the
// receive callback paused by the caller and the queues emptied, and works
// out its guide lines (marker, level, maximum, minimum). Refuses a source
// without a package in the present trigger mode ("No valid DATA available
// for this source."). A failed block read has said why on the status line;
// the rest is not fetched.
// `blockRead`, when given, is told the number of each block read.
PackageResult FetchPackage(int source, const std::function<void(int block)>& blockRead = {});

// The whole exchange of a data-package view: a live request whose answer
// is awaited but not taken into the live values (`afterLive` is called
// then, whether or not it came), then FetchPackage with the receive callback
// paused and the queues emptied before and after.
PackageResult FetchPackageView(int source, const std::function<void()>& afterLive,
                               const std::function<void(int block)>& blockRead = {});

} // namespace mx12
