#pragma once

#include <cstdint>
#include <optional>

#include "core/wide_counts.h"

namespace kestrel::stats {

// sum_v c_v log2(c_v / n) over one table of counts, and its distinct values.
double SelfInformation(const WideCounts& counts, std::uint64_t n, int& distinct);

// What the divergence of counts from any byte model takes from the counts alone: their number, their
// self-information, and the divergence that a sample of this length drawn from the model itself shows on
// average ((distinct values - 1) / (2 n ln 2)), which is taken off.
struct CountsSelf {
    std::uint64_t n = 0;
    double self = 0.0;
    double bias = 0.0;
};
// Absent for no bytes.
std::optional<CountsSelf> SelfOfCounts(const WideCounts& counts);

}  // namespace kestrel::stats
