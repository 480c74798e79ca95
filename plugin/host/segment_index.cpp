/*
 * Finds the ranges a read overlaps by descending a tree of maximum ends and skipping subtrees that
 * cannot meet the read. The constructor cuts ranges at 2^32 and sorts the pieces before Build
 * fills the tree, since each node stands for a run of the sorted order. Build and Collect must
 * therefore split at the same middle. Meeting cuts a wrapping read the same way and merges both
 * results.
 */
#include "plugin/host/segment_index.h"

#include <algorithm>

namespace kestrel::host {
namespace {
constexpr std::uint64_t kSpace = std::uint64_t{1} << 32;
}

SegmentIndex::SegmentIndex(const std::vector<Range>& ranges) {
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // The sum is 64-bit, so a wrap shows as an end above kSpace: start 0xFFFFFFF0 with size
        // 0x20 gives [0xFFFFFFF0, 2^32) and [0, 0x10).
        const std::uint64_t end = ranges[i].start + ranges[i].size;
        if (ranges[i].size == 0) {
            continue;
        }
        pieces_.push_back({ranges[i].start, std::min(end, kSpace), i});
        if (end > kSpace) {
            pieces_.push_back({0, end - kSpace, i});
        }
    }
    std::sort(pieces_.begin(), pieces_.end(),
              [](const Piece& a, const Piece& b) { return a.first < b.first; });
    furthest_.assign(4 * pieces_.size() + 1, 0);
    // Build needs at least one piece; an empty span would never reach its one-piece case.
    if (!pieces_.empty()) {
        Build(1, 0, pieces_.size());
    }
}

void SegmentIndex::Build(std::size_t node, std::size_t low, std::size_t high) {
    if (high - low == 1) {
        furthest_[node] = pieces_[low].end;
        return;
    }
    const std::size_t middle = low + (high - low) / 2;
    Build(2 * node, low, middle);
    Build(2 * node + 1, middle, high);
    furthest_[node] = std::max(furthest_[2 * node], furthest_[2 * node + 1]);
}

void SegmentIndex::Collect(std::size_t node, std::size_t low, std::size_t high, std::uint64_t first,
                           std::uint64_t end, std::vector<std::size_t>& out) const {
    // Every piece below starts at pieces_[low].first or later and ends by furthest_[node].
    if (furthest_[node] <= first || pieces_[low].first >= end) {
        return;
    }
    // For a single piece the test above is exact, so one that gets here overlaps the read.
    if (high - low == 1) {
        out.push_back(pieces_[low].range);
        return;
    }
    const std::size_t middle = low + (high - low) / 2;
    Collect(2 * node, low, middle, first, end, out);
    Collect(2 * node + 1, middle, high, first, end, out);
}

std::vector<std::size_t> SegmentIndex::Meeting(std::uint32_t address, std::uint64_t count) const {
    std::vector<std::size_t> out;
    if (pieces_.empty() || count == 0) {
        return out;
    }
    const std::uint64_t end = address + count;
    Collect(1, 0, pieces_.size(), address, std::min(end, kSpace), out);
    if (end > kSpace) {
        Collect(1, 0, pieces_.size(), 0, end - kSpace, out);
    }
    // A range cut in two can be reported twice, and unique drops only neighbours, so sorting comes
    // first. get_many_bytes also relies on the ascending order to let the earliest segment win.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace kestrel::host
