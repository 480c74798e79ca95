#pragma once

// What one piece of a file gives the pass when the pass is cut into pieces (piece_pass.h): the byte counts
// up to each point the pass asks for, and the parts of the streamed regions' order-dependent statistics.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/stats/block_statistics.h"
#include "core/wide_counts.h"
#include "formats/pass_observer.h"

namespace kestrel::analysis {

// A streamed region's bytes inside one piece, as an accumulator made for their offset in the region.
struct RegionPart {
    const formats::Region* region = nullptr;
    stats::StatisticsAccumulator accumulator;
};

struct PieceState {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool read = false;  // every byte of [begin, end) arrived
    AlignedBuffer bytes;
    // The counts of [begin, point) at each point of the pass strictly inside the piece, in order.
    std::vector<std::uint64_t> points;
    std::vector<WideCounts> countsToPoint;
    WideCounts counts{};            // of the whole piece
    std::vector<RegionPart> parts;  // in the order of the extents

    std::span<const std::uint8_t> Bytes(std::uint64_t from, std::uint64_t to) const {
        return {bytes.get() + (from - begin), static_cast<std::size_t>(to - from)};
    }
    // The counts of [begin, point) for a point of the pass in [begin, end].
    const WideCounts* CountsTo(std::uint64_t point) const;
};

// Counts the bytes of a piece already read into state.bytes: up to each of `points` inside it (sorted), and
// over each streamed extent's part in it.
void MeasurePiece(PieceState& state, std::span<const std::uint64_t> points,
                  std::span<const formats::RegionExtent> streamed);

}  // namespace kestrel::analysis
