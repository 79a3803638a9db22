#include "rarer/graph_source.h"

#include <algorithm>
#include <iterator>

#include "link/blocks.h"
#include "rarer/live_values.h"
#include "state/globals.h"
#include "state/para_record.h"

namespace mx12 {

namespace {

constexpr int LEVEL_BITS = 0x3FFF; // the level part of a trigger word
constexpr int HIGHEST_TRIGMODE = 5;

// Where the marker line steps up: the last `pretrigger` samples (for channel
// B `lag` more) lie under its high part. Wide and signed, as a pretrigger can
// be up to 65535; never below 0.
int MarkerStep(long long pretrigger, long long lag) {
    return static_cast<int>(
        std::clamp(PACKAGE_SAMPLES - pretrigger - lag, 0LL, 0LL + PACKAGE_SAMPLES));
}

// Channel B's package lags by 8 / average samples (the fraction dropped). An
// average of 0 adds no lag instead of dividing by zero.
long long AverageLag() {
    return average != 0 ? 8 / average : 0;
}

std::uint16_t Low16(int value) {
    return static_cast<std::uint16_t>(value);
}

using C = SourceChannel;
constexpr GraphSource kSources[] = {
    // 0 NORM-A
    {C::A, CHART_NORM, [] { return valNORMA; }, "NORM-A=1024*(A/Amax)", PACKAGE_OF_VALUES,
     [] { return MarkerStep(pretriggerA, 0); }, [] { return Low16(triglvlA & LEVEL_BITS); }},
    // 1 NORM-B
    {C::B, CHART_NORM, [] { return valNORMB; }, "NORM-B=1024*(B/Bmax)", PACKAGE_OF_VALUES,
     [] { return MarkerStep(pretriggerB, AverageLag()); },
     [] { return Low16(triglvlB & LEVEL_BITS); }},
    // 2 NORM-AB
    {C::A, CHART_NORM, [] { return valNORMA; }, "NORM-AB=0.5*(NORM-A+NORM-B)", 0, nullptr, nullptr},
    // 3 NORM-T
    {C::None, CHART_NORM, [] { return 0; }, "NORM-T=1024*On/(On+Off)", 0, nullptr, nullptr},
    // 4 MAX (A)
    {C::A, CHART_NORM, [] { return int{MAXvalA}; }, "MAX (A)=1024*(max(A)/Amax)",
     PACKAGE_OF_EXTREMES, [] { return 0; }, [] { return Low16(refA); }},
    // 5 MAX (B)
    {C::B, CHART_NORM, [] { return int{MAXvalB}; }, "MAX (B)=1024*(max(B)/Bmax)",
     PACKAGE_OF_EXTREMES, [] { return 0; }, [] { return Low16(refB); }},
    // 6 MIN (A)
    {C::A, CHART_NORM, [] { return int{MINvalA}; }, "MIN (A)=1024*(min(A)/Amax)",
     PACKAGE_OF_EXTREMES, [] { return 0; }, [] { return Low16(refA); }},
    // 7 MIN (B)
    {C::B, CHART_NORM, [] { return int{MINvalB}; }, "MIN (B)=1024*(min(B)/Bmax)",
     PACKAGE_OF_EXTREMES, [] { return 0; }, [] { return Low16(refB); }},
    // 8 raw A and B
    {C::None, CHART_RAW, nullptr, "OTHER", 0, nullptr, nullptr},
    // 9 nothing
    {C::None, CHART_NONE, nullptr, "OTHER", 0, nullptr, nullptr},
};

} // namespace

const GraphSource* FindGraphSource(int source) {
    if (source < 0 || source >= static_cast<int>(std::size(kSources))) {
        return nullptr;
    }
    return &kSources[source];
}

const char* QuantityText(int source) {
    const GraphSource* s = FindGraphSource(source);
    return s != nullptr ? s->quantity : "OTHER";
}

bool PackageAccepted(const GraphSource* source, int mode) {
    if (source == nullptr || source->packageModes == 0) {
        return false;
    }
    return mode < 0 || mode > HIGHEST_TRIGMODE || (source->packageModes >> mode & 1u) != 0;
}

} // namespace mx12
