#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/stats/block_statistics.h"
#include "core/wide_counts.h"

namespace kestrel::stats {

// The passes over a block's bytes in order that the accumulator runs on each piece. Each gives the same sums
// on every processor; the vector forms are chosen at run time.

// Counts each byte from begin on into its lane's table (the lane of bytes[i] is (firstLane + i) % 4), and
// adds, for every position i from begin on and every shift s in 1..32, whether bytes[i] == bytes[i - s].
// Needs begin >= 32 and a multiple of 4. One pass: the counting runs in the same loop as the comparisons, in
// the four tables that keep neighbouring increments apart anyway.
void CountBytesAndCoincidences(std::span<const std::uint8_t> bytes, std::size_t begin,
                               std::array<WideCounts, kLanes>& lanes, std::size_t firstLane,
                               std::array<std::uint64_t, kCoincidenceShifts>& matches);

// The same without vector instructions, the form other processors run; for the tests.
void CountCoincidencesPortable(std::span<const std::uint8_t> bytes, std::size_t begin,
                               std::array<std::uint64_t, kCoincidenceShifts>& matches);

// sum of bytes[i] * bytes[i + 1] over the neighbours inside the span.
std::uint64_t NeighbourProducts(std::span<const std::uint8_t> bytes);
std::uint64_t NeighbourProductsPortable(std::span<const std::uint8_t> bytes);

// Counts the complete six-byte groups of the span as points, and those inside the circle.
void CountMonteCarloPoints(std::span<const std::uint8_t> bytes, std::uint64_t& points, std::uint64_t& inside);
void CountMonteCarloPointsPortable(std::span<const std::uint8_t> bytes, std::uint64_t& points,
                                   std::uint64_t& inside);

// Counts of a block shorter than 32768 bytes, as 16-bit integers for the weighted sums below.
struct NarrowCounts {
    alignas(32) std::int16_t values[256];
};
// False (and nothing written) when the counts sum to 32768 or more.
bool Narrow(const WideCounts& counts, std::uint64_t total, NarrowCounts& narrow);
// sum_v counts[v] * weights[v], exactly: 32-bit sums cannot overflow below 32768 bytes.
std::int64_t WeightedSum(const NarrowCounts& counts, const std::int16_t* weights);
std::int64_t WeightedSumPortable(const NarrowCounts& counts, const std::int16_t* weights);

// A sliding window's counts moved by one step: window[v] += entering[v] - leaving[v] (leaving null while the
// window is still filling), and of the counts after, how many are not 0 and the sum of their squares.
struct SlidCounts {
    std::uint32_t distinct = 0;
    std::uint64_t squares = 0;
};
SlidCounts SlideWindow(std::uint32_t (&window)[256], const std::uint32_t (&entering)[256],
                       const std::uint32_t* leaving);
SlidCounts SlideWindowPortable(std::uint32_t (&window)[256], const std::uint32_t (&entering)[256],
                               const std::uint32_t* leaving);

// Whether a group of six bytes, as two 24-bit big-endian coordinates, lies inside the circle.
inline bool InsideCircle(const std::uint8_t* g) {
    constexpr std::uint64_t kRadius = (std::uint64_t{1} << 24) - 1;
    const std::uint64_t x = (std::uint64_t{g[0]} << 16) | (std::uint64_t{g[1]} << 8) | g[2];
    const std::uint64_t y = (std::uint64_t{g[3]} << 16) | (std::uint64_t{g[4]} << 8) | g[5];
    return x * x + y * y <= kRadius * kRadius;
}

}  // namespace kestrel::stats
