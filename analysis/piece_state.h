#pragma once

// What one piece of a file gives the pass when the pass is cut into pieces (piece_pass.h): the byte counts
// up to each point the pass asks for, and the parts of the streamed regions' order-dependent statistics.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "analysis/window_plan.h"
#include "core/aligned_buffer.h"
#include "core/stats/block_statistics.h"
#include "core/stats/segments.h"
#include "core/wide_counts.h"
#include "formats/byte_source.h"
#include "formats/pass_observer.h"

namespace kestrel::analysis {

// A region the pass streams, and the windows of its stretches when it is cut.
struct StreamedExtent {
    formats::RegionExtent extent;
    std::optional<stats::SeriesShape> stretches;
};

// A streamed region's bytes inside one piece, [from, to) of the region: an accumulator made for their offset
// in the region and, for a region cut into stretches, a finder that ran over them. A part that starts the
// region runs its finder from there; any other starts its finder some windows before the part (reading
// those bytes again), at `origin`, and rebases it at the part's first whole step, `rebasedAt`, where
// `standing` says how it stood (piece_stretches.h takes it over from there, or not).
struct RegionPart {
    const formats::Region* region = nullptr;
    std::uint64_t regionBegin = 0;  // the file offset of the region's first byte
    bool cut = false;               // into stretches
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    stats::StatisticsAccumulator accumulator;
    std::uint64_t origin = 0;
    std::uint64_t rebasedAt = 0;  // 0: the finder ran from the region's first byte
    stats::SegmentFinder::Standing standing;
    std::unique_ptr<stats::SegmentFinder> finder;  // null: the part's stretches are left to the merge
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
    // The curve's windows that start in the piece: the first one's index, and their entropies in order.
    std::uint64_t firstWindow = 0;
    std::vector<double> windows;

    std::span<const std::uint8_t> Bytes(std::uint64_t from, std::uint64_t to) const {
        return {bytes.get() + (from - begin), static_cast<std::size_t>(to - from)};
    }
    // The counts of [begin, point) for a point of the pass in [begin, end].
    const WideCounts* CountsTo(std::uint64_t point) const;
};

// Counts the bytes of a piece already read into state.bytes: up to each of `points` inside it (sorted), and
// over each streamed extent's part in it, whose stretches it also looks for (reading the bytes that start
// their finders before the piece from source).
// With a curve, it forms the entropies of the windows that start in the piece (reading the bytes of the last
// ones past its end from source).
void MeasurePiece(PieceState& state, std::span<const std::uint64_t> points,
                  std::span<const StreamedExtent> streamed, const WindowPlan* curve,
                  formats::ByteSource& source);

}  // namespace kestrel::analysis
