#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrel {

// A segment's addresses as the host source reads them: size bytes from start on.
struct SegmentRange {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// ByteEntropy of each segment's bytes as the host reads them into a zero-filled buffer of the segment's size
// (0.0 for a segment too large to buffer), at about the cost of one read of the database's bytes however
// the segments overlap. Segments that are equal are read and measured once. Segments that overlap are read
// together, once, when the host supplies every byte of their union: then each one's bytes are that read's
// bytes at its addresses, and RangeEntropies measures them all. Where the host leaves a byte of a union
// unread, each of its segments is read on its own, exactly as when it stands alone.
std::vector<double> MeasureSegments(std::span<const SegmentRange> segments);

}  // namespace kestrel
