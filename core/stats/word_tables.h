#pragma once

// Arrays of 16-, 32- and 64-bit numbers (code pages and charset maps, tables of doubles, offsets): their
// bytes taken together can reach the entropy of compressed data, yet the bytes at one offset of every number
// (its high byte, a double's exponent) take few values. Compressed and encrypted bytes show no such lane.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/wide_counts.h"

namespace kestrel::stats {

inline constexpr unsigned kWordLanes = 8;

// The byte counts of a block split by each byte's offset modulo 8 from the block's first byte.
using WordLaneCounts = std::array<WideCounts, kWordLanes>;
WordLaneCounts CountWordLanes(std::span<const std::uint8_t> bytes);

struct WordTable {
    unsigned width = 0;          // 2, 4 or 8 bytes per number
    unsigned lane = 0;           // the offset within each number of its poorest byte
    double entropy = 0.0;        // that lane's entropy
    double randomEntropy = 0.0;  // the mean entropy of random bytes as many as that lane's
};

// The narrowest width at which one lane lies kWordLaneDeficitBits or more below random bytes of its length,
// or absent. Blocks shorter than kWordTableMinimumLength are never tables.
std::optional<WordTable> FindWordTable(const WordLaneCounts& lanes);

}  // namespace kestrel::stats
