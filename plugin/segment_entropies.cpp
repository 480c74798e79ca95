#include "plugin/segment_entropies.h"

#include <algorithm>
#include <limits>
#include <map>

#include "core/byte_entropy.h"
#include "core/range_counts.h"
#include "plugin/host_block.h"

namespace kestrel {
namespace {

// A segment's addresses without the wrap at 2^32, so that overlaps are plain comparisons.
struct Span {
    std::uint64_t first;
    std::uint64_t end;
};

Span SpanOf(const SegmentRange& segment) {
    return {segment.start, std::uint64_t{segment.start} + segment.size};
}

double MeasureAlone(const SegmentRange& segment) {
    const HostBlock block(segment.start, segment.size);
    return ByteEntropy(block.bytes());
}

// Measures the segments of group, whose spans overlap one another in a chain covering united.
void MeasureGroup(std::span<const SegmentRange> segments, std::span<const std::size_t> group, Span united,
                  std::vector<double>& entropies) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> measured;
    const auto alone = [&](std::size_t i) {
        const auto key = std::make_pair(segments[i].start, segments[i].size);
        const auto found = measured.find(key);
        entropies[i] = found != measured.end() ? found->second : (measured[key] = MeasureAlone(segments[i]));
    };
    const std::uint64_t length = united.end - united.first;
    bool distinct = false;
    for (const std::size_t i : group) {
        distinct = distinct || segments[i].start != segments[group[0]].start ||
                   segments[i].size != segments[group[0]].size;
    }
    if (distinct && length <= std::numeric_limits<std::uint32_t>::max()) {
        const HostBlock block(static_cast<std::uint32_t>(united.first), static_cast<std::uint32_t>(length));
        if (block.complete()) {
            std::vector<ByteRange> ranges;
            for (const std::size_t i : group) {
                ranges.push_back({SpanOf(segments[i]).first - united.first, segments[i].size});
            }
            const std::vector<double> values = RangeEntropies(block.bytes(), ranges);
            for (std::size_t k = 0; k < group.size(); ++k) {
                entropies[group[k]] = values[k];
            }
            return;
        }
    }
    for (const std::size_t i : group) {
        alone(i);
    }
}

}  // namespace

std::vector<double> MeasureSegments(std::span<const SegmentRange> segments) {
    std::vector<std::size_t> order(segments.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return SpanOf(segments[a]).first < SpanOf(segments[b]).first;
    });
    std::vector<double> entropies(segments.size(), 0.0);
    // Groups of segments that overlap, one after the other in address order; segments that only touch stay
    // apart, so that a database of adjacent segments is read one segment at a time, as before.
    for (std::size_t from = 0; from < order.size();) {
        Span united = SpanOf(segments[order[from]]);
        std::size_t to = from + 1;
        for (; to < order.size() && SpanOf(segments[order[to]]).first < united.end; ++to) {
            united.end = std::max(united.end, SpanOf(segments[order[to]]).end);
        }
        MeasureGroup(segments, std::span(order).subspan(from, to - from), united, entropies);
        from = to;
    }
    return entropies;
}

}  // namespace kestrel
