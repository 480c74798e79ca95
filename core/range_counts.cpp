/*
 * Computes the entropies of many, possibly overlapping, ranges of one view. RangeEntropies cuts
 * the ranges to the view, sorts them and drops duplicates, then either measures each one directly
 * or builds RangeCounts, whose running totals at block boundaries let Count subtract two prefixes
 * instead of reading a long range. Either way the values land in a vector parallel to the sorted
 * ranges, from which the answers are looked up in the caller's order.
 */
#include "core/range_counts.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include "core/byte_counts.h"
#include "core/byte_entropy.h"

namespace kestrel {
namespace {

using Counts = std::uint32_t[256];

void Add(Counts& into, const Counts& counts) {
    for (int v = 0; v < 256; ++v) {
        into[v] += counts[v];
    }
}

// into - counts for every value; callers subtract only counts that into includes, so nothing wraps.
void Subtract(Counts& into, const Counts& counts) {
    for (int v = 0; v < 256; ++v) {
        into[v] -= counts[v];
    }
}

constexpr std::size_t kSmallestBlock = 4 * 1024;
constexpr std::size_t kLargestBlock = 64 * 1024;

// Blocks about as large as the view's share per distinct range, so that the partial blocks of all ranges add
// up to about one view; at least kSmallestBlock, which bounds the memory at a quarter of the view.
std::size_t BlockSizeFor(std::uint64_t viewSize, std::size_t distinctRanges) {
    // For a 1 MiB view, 100 distinct ranges give a share of 10,485 bytes, rounded down to 8 KiB
    // blocks; 10 ranges give 104,857, rounded down to 64 KiB.
    const std::uint64_t share = viewSize / std::max<std::size_t>(distinctRanges, 1);
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(
        std::bit_floor(std::max<std::uint64_t>(share, 1)), kSmallestBlock, kLargestBlock));
}

}  // namespace

RangeCounts::RangeCounts(ByteView bytes, std::size_t blockSize)
    : bytes_(bytes), blockSize_(std::max<std::size_t>(blockSize, 1)) {
    const std::uint64_t size = bytes_.size();
    // Rounded up, so that a short last block gets its own entry. The one extra entry is the empty
    // prefix at index 0, which even an empty view has.
    const std::uint64_t blocks = size / blockSize_ + (size % blockSize_ != 0 ? 1 : 0);
    prefixes_.resize(static_cast<std::size_t>(blocks) + 1);
    prefixes_[0].fill(0);
    for (std::uint64_t k = 0; k < blocks; ++k) {
        Counts block;
        CountBytes(bytes_.Clip(k * blockSize_, blockSize_).span(), block);
        auto& next = prefixes_[static_cast<std::size_t>(k + 1)];
        next = prefixes_[static_cast<std::size_t>(k)];
        for (int v = 0; v < 256; ++v) {
            next[static_cast<std::size_t>(v)] += block[v];
        }
    }
}

void RangeCounts::CountBefore(std::uint64_t position, Counts& counts) const {
    const std::uint64_t k = position / blockSize_;
    const std::uint64_t low = k * blockSize_;
    const std::uint64_t high = std::min<std::uint64_t>(low + blockSize_, bytes_.size());
    Counts edge;
    // With 4096-byte blocks, position 10,000 lies 1,808 past boundary 8,192 and 2,288 before
    // 12,288, so it counts forward; position 12,000 takes the totals at 12,288 and subtracts the
    // last 288 bytes. When position is the view's end and a multiple of the block size, both
    // distances are 0; the <= then picks this branch, as prefixes_ has no entry k + 1.
    if (position - low <= high - position) {
        std::copy(prefixes_[static_cast<std::size_t>(k)].begin(),
                  prefixes_[static_cast<std::size_t>(k)].end(), counts);
        CountBytes(bytes_.Clip(low, position - low).span(), edge);
        Add(counts, edge);
    } else {
        const auto& after = prefixes_[static_cast<std::size_t>(k + 1)];
        std::copy(after.begin(), after.end(), counts);
        CountBytes(bytes_.Clip(position, high - position).span(), edge);
        Subtract(counts, edge);
    }
}

void RangeCounts::Count(ByteRange range, Counts& counts) const {
    // A range this short is read directly, which costs no more than the two partial blocks and
    // needs no subtraction.
    if (range.length <= blockSize_) {
        CountBytes(bytes_.Clip(range.offset, range.length).span(), counts);
        return;
    }
    CountBefore(range.offset + range.length, counts);
    Counts before;
    CountBefore(range.offset, before);
    Subtract(counts, before);
}

std::vector<double> RangeEntropies(ByteView bytes, std::span<const ByteRange> ranges) {
    // Each range cut to the view, as ByteView::Clip cuts it.
    std::vector<ByteRange> clipped;
    clipped.reserve(ranges.size());
    for (const ByteRange& range : ranges) {
        const ByteView part = bytes.Clip(range.offset, range.length);
        // A range that starts past the end becomes {size, 0}, so all such ranges are equal and
        // share one entry.
        clipped.push_back({range.offset < bytes.size() ? range.offset : bytes.size(), part.size()});
    }
    std::vector<ByteRange> distinct = clipped;
    // Ordered by offset, then length: unique needs equal ranges side by side, and the lower_bound
    // below needs the order.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    std::uint64_t total = 0;
    for (const ByteRange& range : distinct) {
        total += range.length;
    }
    std::vector<double> entropies(distinct.size());
    // Views too large for 32-bit counts are measured directly, whatever the overlap.
    const bool direct = total / 2 <= bytes.size() || bytes.size() > std::numeric_limits<std::uint32_t>::max();
    bool measured = false;
    if (!direct) {
        try {
            const RangeCounts counts(bytes, BlockSizeFor(bytes.size(), distinct.size()));
            for (std::size_t i = 0; i < distinct.size(); ++i) {
                Counts rangeCounts;
                counts.Count(distinct[i], rangeCounts);
                entropies[i] = EntropyFromCounts(rangeCounts, static_cast<std::uint32_t>(distinct[i].length));
            }
            // Set only after the last range, so a failed allocation leads to every entry being
            // measured again below.
            measured = true;
        } catch (const std::bad_alloc&) {
            // Without room for the counts, each range is measured on its own: slower, the same values.
        }
    }
    if (!measured) {
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            entropies[i] = ByteEntropy(bytes.Clip(distinct[i].offset, distinct[i].length));
        }
    }

    std::vector<double> result;
    result.reserve(clipped.size());
    for (const ByteRange& range : clipped) {
        // Always an exact match, since distinct was made from these same clipped ranges.
        const auto found = std::lower_bound(distinct.begin(), distinct.end(), range);
        result.push_back(entropies[static_cast<std::size_t>(found - distinct.begin())]);
    }
    return result;
}

}  // namespace kestrel
