// Figures and the benchmark's table: each figure with its limit, the ratio of
// the two, the target that ratio has to meet and the verdict.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace bench {

// A figure, its limit and the ratio of the two; target bounds the ratio.
struct Row {
    std::string figure;
    std::string measured;
    std::string limit = "no limit";
    double ratio = NAN;
    double target = NAN; // NAN: no target
    bool atLeast = false;
};

// One number formatted by printf's rules.
std::string Format(const char* format, double value);

// Nearest-rank percentile (p in 0..1) of a non-empty set.
double Percentile(std::vector<double> v, double p);

void PrintTable(const std::vector<Row>& rows);

} // namespace bench
