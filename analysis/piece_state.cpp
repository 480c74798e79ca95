#include "analysis/piece_state.h"

#include <algorithm>

namespace kestrel::analysis {

const WideCounts* PieceState::CountsTo(std::uint64_t point) const {
    if (point == end) {
        return &counts;
    }
    const auto it = std::lower_bound(points.begin(), points.end(), point);
    return it != points.end() && *it == point ? &countsToPoint[static_cast<std::size_t>(it - points.begin())]
                                              : nullptr;
}

void MeasurePiece(PieceState& state, std::span<const std::uint64_t> points,
                  std::span<const formats::RegionExtent> streamed) {
    state.counts.fill(0);
    std::uint64_t at = state.begin;
    for (auto it = std::upper_bound(points.begin(), points.end(), state.begin);
         it != points.end() && *it < state.end; ++it) {
        AddCounts(state.Bytes(at, *it), state.counts);
        at = *it;
        state.points.push_back(at);
        state.countsToPoint.push_back(state.counts);
    }
    AddCounts(state.Bytes(at, state.end), state.counts);
    for (const formats::RegionExtent& extent : streamed) {
        const std::uint64_t from = std::max(extent.begin, state.begin);
        const std::uint64_t to = std::min(extent.end, state.end);
        if (from >= to) {
            continue;
        }
        RegionPart& part = state.parts.emplace_back(
            RegionPart{extent.region, stats::StatisticsAccumulator(from - extent.begin)});
        part.accumulator.Add(state.Bytes(from, to));
    }
}

}  // namespace kestrel::analysis
