// Embedded files in the map: the signature scan (embedded/) over each unexplained stretch, its hits cut out
// of the stretch as regions of their own.
#include "formats/embedded_regions.h"

#include <algorithm>

#include "embedded/embedded_scan.h"
#include "formats/gaps.h"

namespace kestrel::formats {
namespace {

bool Unexplained(const Region& region) {
    return region.kind == RegionKind::kRaw || region.kind == RegionKind::kGap ||
           region.kind == RegionKind::kOverlay;
}

Region EmbeddedRegion(const embedded::Hit& hit) {
    Region region;
    region.kind = RegionKind::kEmbedded;
    region.name = std::string(hit.format);
    region.offset = hit.offset;
    region.size = hit.size;
    EmbeddedFile file;
    file.format = std::string(hit.format);
    file.family = std::string(embedded::HitKindName(hit.kind));
    file.detail = hit.detail;
    file.sizeAtLeast = hit.atLeast;
    if (hit.stream) {
        file.decodedSize = hit.stream->decodedSize;
    }
    region.embedded = std::move(file);
    return region;
}

// The regions that replace one stretch: its hits, and the stretch's kind between them.
void CutStretch(const Region& stretch, const std::vector<Region>& hits, std::vector<Region>& out,
                RecordBudget& budget) {
    std::uint64_t at = stretch.offset;
    const std::uint64_t end = stretch.offset + stretch.size;
    const auto rest = [&](std::uint64_t until) {
        if (until > at && budget.Take()) {
            Region piece = stretch;
            piece.offset = at;
            piece.size = until - at;
            piece.truncated = false;
            out.push_back(std::move(piece));
        }
    };
    for (const Region& hit : hits) {
        rest(hit.offset);
        if (budget.Take()) {
            out.push_back(hit);
        }
        at = hit.offset + hit.size;
    }
    rest(end);
}

// The entries an archive reader listed that lie inside [begin, end), in order and none overlapping another.
std::vector<Region> EntriesIn(const std::vector<Region>& entries, std::uint64_t begin, std::uint64_t end) {
    std::vector<Region> inside;
    std::uint64_t at = begin;
    for (const Region& entry : entries) {
        if (entry.offset >= at && entry.offset <= end && entry.size <= end - entry.offset) {
            inside.push_back(entry);
            at = entry.offset + entry.size;
        }
    }
    return inside;
}

void ScanRegions(ByteSource& source, std::vector<Region>& regions, std::vector<std::string>& warnings,
                 RecordBudget& budget, const MapOptions& options, std::uint64_t& decodeLeft) {
    const streams::ReadAt read = [&source](std::uint64_t offset, std::span<std::uint8_t> into) {
        return source.ReadAt(offset, into);
    };
    std::vector<Region> result;
    bool changed = false;
    for (const Region& region : regions) {
        const Span bytes = InFile(region, source.Size());
        if (!Unexplained(region) || bytes.second <= bytes.first || budget.exhausted()) {
            result.push_back(region);
            continue;
        }
        std::vector<Region> hits;
        if (options.entries) {
            hits = EntriesIn(*options.entries, bytes.first, bytes.second);
        } else {
            // A whole embedded file's own first byte is that file: the scan starts after it.
            const std::uint64_t skip = options.insideEmbedded && bytes.first == 0 ? 1 : 0;
            embedded::ScanOptions scanOptions;
            scanOptions.decodeBudget = decodeLeft;
            scanOptions.skipFormat = options.archiveFormat;
            scanOptions.threads = options.scanThreads;
            scanOptions.threadedFrom = options.scanThreadedFrom;
            embedded::ScanResult scan =
                embedded::ScanRange(read, bytes.first + skip, bytes.second - bytes.first - skip, scanOptions);
            decodeLeft -= std::min(decodeLeft, scan.decoded);
            warnings.insert(warnings.end(), scan.warnings.begin(), scan.warnings.end());
            for (const embedded::Hit& hit : scan.hits) {
                hits.push_back(EmbeddedRegion(hit));
            }
        }
        if (hits.empty()) {
            result.push_back(region);
            continue;
        }
        changed = true;
        // The stretch's own place in the budget goes to its pieces.
        budget.GiveBack(1, 0);
        Region inFile = region;
        inFile.size = bytes.second - bytes.first;
        CutStretch(inFile, hits, result, budget);
    }
    if (changed) {
        std::stable_sort(result.begin(), result.end(), [](const Region& a, const Region& b) {
            return a.offset != b.offset ? a.offset < b.offset : a.size > b.size;
        });
        regions = std::move(result);
    }
}

}  // namespace

void AddEmbeddedRegions(ByteSource& source, FileMap& map, RecordBudget& budget, const MapOptions& options) {
    // What the trial decodes of one map may produce: 1 MiB plus 64 times the file's size, at most 256 MiB.
    constexpr std::uint64_t kMaxDecode = std::uint64_t{256} << 20;
    const std::uint64_t size = source.Size();
    std::uint64_t decodeLeft =
        size < (kMaxDecode >> 6) ? std::min(kMaxDecode, (std::uint64_t{1} << 20) + size * 64) : kMaxDecode;
    for (Slice& slice : map.slices) {
        ScanRegions(source, slice.regions, slice.warnings, budget, options, decodeLeft);
    }
    ScanRegions(source, map.regions, map.warnings, budget, options, decodeLeft);
}

}  // namespace kestrel::formats
