#include "formats/gaps.h"

#include <algorithm>
#include <optional>

namespace kestrel::formats {

std::vector<Span> Uncovered(std::vector<Span> claimed, std::uint64_t begin, std::uint64_t end) {
    std::sort(claimed.begin(), claimed.end());
    std::vector<Span> gaps;
    std::uint64_t at = begin;
    for (const Span& span : claimed) {
        if (span.first >= end) {
            break;
        }
        if (span.first > at) {
            gaps.emplace_back(at, span.first);
        }
        // The maximum keeps a span nested in an earlier one from moving the sweep back: [0, 100)
        // then [10, 20) leaves it at 100.
        at = std::max(at, span.second);
    }
    if (at < end) {
        gaps.emplace_back(at, end);
    }
    return gaps;
}

Span InFile(const Region& region, std::uint64_t fileSize) {
    const std::uint64_t begin = std::min(region.offset, fileSize);
    // Comparing the size with what is left after begin avoids computing offset + size, which could
    // wrap.
    return {begin, begin + std::min(region.size, fileSize - begin)};
}

namespace {

// ELF and Mach-O files name no overlay of their own: what follows the end of everything their headers claim
// (segments included) was appended. A slice offset; absent for other formats.
std::optional<std::uint64_t> AppendedFrom(const Slice& slice, std::uint64_t fileSize) {
    switch (slice.format) {
        case SliceFormat::kElf32:
        case SliceFormat::kElf64:
        case SliceFormat::kMachO32:
        case SliceFormat::kMachO64:
            break;
        default:
            return std::nullopt;
    }
    const std::uint64_t begin = std::min(slice.offset, fileSize);
    std::uint64_t end = begin;
    for (const Region& region : slice.regions) {
        end = std::max(end, InFile(region, fileSize).second);
    }
    return end - begin;
}

}  // namespace

void AddSliceGaps(SliceReader& in, std::uint64_t fileSize) {
    if (in.full()) {
        return;
    }
    Slice& slice = in.slice();
    std::vector<Span> claimed;
    for (const Region& region : slice.regions) {
        if (region.kind != RegionKind::kSegment) {
            claimed.push_back(InFile(region, fileSize));
        }
    }
    const std::uint64_t begin = std::min(slice.offset, fileSize);
    const std::uint64_t end = begin + in.available();
    // The overlay starts after the headers and the last section's raw data (PE) or after everything the
    // headers claim (ELF, Mach-O), wherever the file ends first.
    const std::optional<std::uint64_t> from =
        in.overlayFrom() ? in.overlayFrom() : AppendedFrom(slice, fileSize);
    const std::uint64_t overlay = from ? begin + std::min(*from, end - begin) : end;
    std::vector<Span> pieces;
    for (const Span& gap : Uncovered(std::move(claimed), begin, end)) {
        // A gap that straddles the overlay's start is split there.
        if (gap.first < overlay && overlay < gap.second) {
            pieces.emplace_back(gap.first, overlay);
            pieces.emplace_back(overlay, gap.second);
        } else {
            pieces.push_back(gap);
        }
    }
    for (const Span& piece : pieces) {
        const RegionKind kind = piece.first >= overlay ? RegionKind::kOverlay : RegionKind::kGap;
        if (!in.Add(kind, kind == RegionKind::kOverlay ? "overlay" : "", piece.first - slice.offset,
                    piece.second - piece.first)) {
            return;
        }
    }
}

}  // namespace kestrel::formats
