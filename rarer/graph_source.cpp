#include "rarer/graph_source.h"

#include <iterator>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit.h"
#include "rarer/strip_chart.h"
#include "state/globals.h"

namespace mx12 {

namespace {

using C = SourceChannel;
constexpr GraphSource kSources[] = {
    {C::A, CHART_NORM, [] { return valNORMA; }},     // 0 NORM-A
    {C::B, CHART_NORM, [] { return valNORMB; }},     // 1 NORM-B
    {C::A, CHART_NORM, [] { return valNORMA; }},     // 2 NORM-AB
    {C::None, CHART_NORM, [] { return 0; }},         // 3 NORM-T
    {C::A, CHART_NORM, [] { return int{MAXvalA}; }}, // 4 MAX (A)
    {C::B, CHART_NORM, [] { return int{MAXvalB}; }}, // 5 MAX (B)
    {C::A, CHART_NORM, [] { return int{MINvalA}; }}, // 6 MIN (A)
    {C::B, CHART_NORM, [] { return int{MINvalB}; }}, // 7 MIN (B)
    {C::None, CHART_RAW, nullptr},                   // 8 raw A and B
    {C::None, CHART_NONE, nullptr},                  // 9 nothing
};

} // namespace

const GraphSource* FindGraphSource(int source) {
    if (source < 0 || source >= static_cast<int>(std::size(kSources))) {
        return nullptr;
    }
    return &kSources[source];
}

int ReadGraphSource() {
    int source = 0;
    GetCtrlVal(panelHandle, PANEL_RNGGraphSource, source);
    return source;
}

} // namespace mx12
