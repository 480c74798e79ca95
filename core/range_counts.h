#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_view.h"

namespace kestrel {

// A range of a view, [offset, offset + length).
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    auto operator<=>(const ByteRange&) const = default;
};

// The 256 byte counts of any range of a view, after one pass over it. The pass keeps the counts of all bytes
// before each block boundary; a range's counts are then the difference of the counts before its two ends,
// each found from the nearer boundary by counting at most half a block. So a range costs at most one block of
// counting and 512 additions, whatever its length. Memory: 1 KiB per block.
class RangeCounts {
  public:
    // Views of at most 2^32 - 1 bytes, so that every count fits 32 bits. blockSize is at least 1.
    RangeCounts(ByteView bytes, std::size_t blockSize);

    // The counts of [offset, offset + length), which lies inside the view.
    void Count(ByteRange range, std::uint32_t (&counts)[256]) const;

  private:
    // The counts of the bytes before position.
    void CountBefore(std::uint64_t position, std::uint32_t (&counts)[256]) const;

    ByteView bytes_;
    std::size_t blockSize_;
    // prefixes_[k]: the counts of the bytes before min(k * blockSize, size).
    std::vector<std::array<std::uint32_t, 256>> prefixes_;
};

// ByteEntropy of the part of each range that lies inside the view, in the order given, bit for bit. Ranges
// that are equal are measured once. While the distinct ranges together hold at most twice the view's bytes
// each is measured directly; beyond that the view is counted once into RangeCounts with blocks of 4 to 64
// KiB, chosen so that the distinct ranges' partial blocks add up to about the view's size. Worst case: two
// passes over the view, plus at most 4 KiB of counting and one entropy of 256 terms per distinct range;
// memory at most 1 KiB per 4 KiB of the view, released before returning.
std::vector<double> RangeEntropies(ByteView bytes, std::span<const ByteRange> ranges);

}  // namespace kestrel
