/*
 * Measures one piece whose bytes are already in its buffer, touching only that piece's state, so
 * workers can run it on different pieces at once. One walk over the bytes takes running counts at
 * the region edges; a second pass per streamed region fills its accumulator and, when it is cut,
 * runs a stretch finder; the curve's windows come last. Bytes outside the piece are read again
 * from the source instead of being borrowed from a neighbour's buffer.
 */
#include "analysis/piece_state.h"

#include <algorithm>

#include "analysis/window_series.h"

namespace kestrel::analysis {

// Null for a point that was not recorded, which includes `begin` itself: callers ask only once
// they are past it.
const WideCounts* PieceState::CountsTo(std::uint64_t point) const {
    if (point == end) {
        return &counts;
    }
    const auto it = std::lower_bound(points.begin(), points.end(), point);
    return it != points.end() && *it == point ? &countsToPoint[static_cast<std::size_t>(it - points.begin())]
                                              : nullptr;
}

namespace {

// Windows a finder sees before the part it stands in for, beyond the two windows and a step that make its
// state the one of a finder that ran from the start: the more, the likelier both stand alike.
constexpr std::uint64_t kWarmWindows = 16;

void FindStretches(PieceState& state, RegionPart& part, const StreamedExtent& streamed,
                   formats::ByteSource& source) {
    auto finder = std::make_unique<stats::SegmentFinder>(*streamed.stretches);
    const std::uint64_t window = finder->shape().window;
    const std::uint64_t step = finder->shape().step;
    const std::uint64_t begin = streamed.extent.begin;
    const std::uint64_t warm = 2 * (window + step) + kWarmWindows * window;
    // Rounded down to a step so the finder's steps fall on the region's own grid. With window 4096
    // and step 1024, warm is 75776; a part from 1000000 gets origin 923648 and rebase 1000448.
    const std::uint64_t origin = part.from > warm ? (part.from - warm) / step * step : 0;
    const std::uint64_t rebase = (part.from + step - 1) / step * step;
    if (origin > 0 && rebase >= part.to) {
        return;  // too short to stand in for: the merge hands it to the finder before it
    }
    std::vector<std::uint8_t> before(static_cast<std::size_t>(part.from - origin));
    if (source.ReadAt(begin + origin, before) != before.size()) {
        // The finder stays null, so a short read here costs only time: the merge feeds the part to
        // the finder before it.
        return;
    }
    finder->Add(before);
    if (origin == 0) {
        finder->Add(state.Bytes(begin + part.from, begin + part.to));
    } else {
        finder->Add(state.Bytes(begin + part.from, begin + rebase));
        // Taken before Rebase, at the same region offset where the merge stops its own finder to
        // compare the two.
        part.standing = finder->Stand();
        finder->Rebase();
        finder->Add(state.Bytes(begin + rebase, begin + part.to));
        part.rebasedAt = rebase;
    }
    part.origin = origin;
    part.finder = std::move(finder);
}

bool FormWindows(PieceState& state, const WindowPlan& plan, formats::ByteSource& source) {
    state.firstWindow = plan.FirstFrom(state.begin);
    // Exclusive: a window starting at or past the piece's end belongs to a later piece, so none is
    // formed twice.
    const std::uint64_t end = plan.FirstFrom(state.end);
    if (end <= state.firstWindow) {
        return true;
    }
    const std::uint64_t from = plan.Start(state.firstWindow);
    const std::uint64_t to = plan.Start(end - 1) + plan.window;
    state.windows.reserve(static_cast<std::size_t>(end - state.firstWindow));
    WindowSeries series(plan.Part(state.firstWindow, end),
                        [&state](std::uint64_t, double entropy) { state.windows.push_back(entropy); });
    series.Feed(state.Bytes(from, std::min(to, state.end)));
    if (to > state.end) {
        std::vector<std::uint8_t> after(static_cast<std::size_t>(to - state.end));
        if (source.ReadAt(state.end, after) != after.size()) {
            // No one else forms these windows, so the caller marks the whole piece unread.
            return false;
        }
        series.Feed(after);
    }
    return series.Complete();
}

}  // namespace

void MeasurePiece(PieceState& state, std::span<const std::uint64_t> points,
                  std::span<const StreamedExtent> streamed, const WindowPlan* curve,
                  formats::ByteSource& source) {
    state.counts.fill(0);
    std::uint64_t at = state.begin;
    // With a piece [4096, 8192) and points 4096, 5000 and 8192, only 5000 is recorded.
    for (auto it = std::upper_bound(points.begin(), points.end(), state.begin);
         it != points.end() && *it < state.end; ++it) {
        AddCounts(state.Bytes(at, *it), state.counts);
        at = *it;
        state.points.push_back(at);
        state.countsToPoint.push_back(state.counts);
    }
    AddCounts(state.Bytes(at, state.end), state.counts);
    for (const StreamedExtent& one : streamed) {
        const formats::RegionExtent& extent = one.extent;
        const std::uint64_t from = std::max(extent.begin, state.begin);
        const std::uint64_t to = std::min(extent.end, state.end);
        if (from >= to) {
            continue;
        }
        RegionPart& part = state.parts.emplace_back();
        part.region = extent.region;
        part.regionBegin = extent.begin;
        // Set even if no finder results, so that the merge still passes the part to the region's
        // track.
        part.cut = one.stretches.has_value();
        part.from = from - extent.begin;
        part.to = to - extent.begin;
        part.accumulator = stats::StatisticsAccumulator(part.from);
        part.accumulator.Add(state.Bytes(from, to));
        if (one.stretches) {
            FindStretches(state, part, one, source);
        }
    }
    if (curve != nullptr && !FormWindows(state, *curve, source)) {
        state.read = false;
    }
}

}  // namespace kestrel::analysis
