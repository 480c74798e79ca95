#pragma once

// Arrays of 16-, 32- and 64-bit numbers (code pages and charset maps, tables of doubles, offsets): their
// bytes taken together can reach the entropy of compressed data, yet the bytes at one offset of every number
// (its high byte, a double's exponent) take few values. Compressed and encrypted bytes show no such lane.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

// The width at which one lane lies kWordLaneDeficitBits or more below random bytes of its length (the one
// furthest below, a wider width by kWordWiderMarginBits), or absent. Blocks shorter than
// kWordTableMinimumLength are never tables. From counts modulo 4 (a streamed region's, lane_counts.h), only
// widths 2 and 4 are tried.
std::optional<WordTable> FindWordTable(std::span<const WideCounts> lanes);

// "a table of 16-bit numbers: the bytes at offset 1 of each take few values (5.91 bits per byte, random bytes
// as many 7.82), as compressed and encrypted bytes never do": the reason of a high-entropy block judged data.
std::string WordTableReason(const WordTable& table);

}  // namespace kestrel::stats
