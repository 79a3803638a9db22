/*
 * Formats figures and prints the verdict table; Percentile supplies the medians and extremes that
 * go into its rows.
 */
#include "bench/link_live/table.h"

#include <algorithm>
#include <cstdio>

namespace bench {

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    // Nearest rank: with 10 values, p 0.5 gives rank 5, the fifth smallest, and p 0.99 gives
    // ceil(9.9) = 10, the largest. p 0 is clamped up to rank 1, the smallest.
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

void PrintTable(const std::vector<Row>& rows) {
    // The figure column is at least 38 characters wide, and wider when a figure's name is longer.
    int width = 38;
    for (const Row& r : rows) {
        width = std::max(width, static_cast<int>(r.figure.size()));
    }
    std::printf("\n%-*s %11s %11s %7s %8s  %s\n", width, "figure", "measured", "limit", "ratio",
                "target", "verdict");
    for (const Row& r : rows) {
        std::string target = "-";
        std::string verdict = "-";
        if (!std::isnan(r.target)) {
            target = Format(r.atLeast ? ">= %.3g" : "<= %.3g", r.target);
            const bool met = r.atLeast ? r.ratio >= r.target : r.ratio <= r.target;
            verdict = met ? "ok" : "NOT MET";
        }
        std::printf("%-*s %11s %11s %7s %8s  %s\n", width, r.figure.c_str(), r.measured.c_str(),
                    r.limit.c_str(), std::isnan(r.ratio) ? "-" : Format("%.3f", r.ratio).c_str(),
                    target.c_str(), verdict.c_str());
    }
}

} // namespace bench
