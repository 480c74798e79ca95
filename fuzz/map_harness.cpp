// The map's harnesses, one per format so that each starts from its own seeds: the map over the input's
// bytes, checked against the measure and its own promises, then written as JSON and as text.
#include <algorithm>
#include <sstream>

#include "analysis/analysis.h"
#include "core/byte_entropy.h"
#include "formats/file_map.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/harness.h"
#include "writers/json_record.h"
#include "writers/text_table.h"

namespace kestrel::fuzz {
namespace {

using formats::Region;
using formats::RegionKind;

// Regions checked against the measure byte by byte; the rest only for their range, so that inputs of
// thousands of regions stay fast.
constexpr std::size_t kMeasuredRegions = 64;
constexpr std::size_t kMaxRegions = 2048;

void CheckRegions(const std::vector<Region>& regions, ByteView file, std::size_t& measured) {
    for (const Region& region : regions) {
        FuzzCheck(region.entropy >= 0.0 && region.entropy <= 8.0 + 1e-9, "a region's entropy lies in [0, 8]");
        FuzzCheck(region.truncated == !file.Contains(region.offset, region.size),
                  "truncated says whether the end of the file cuts the region");
        if (measured < kMeasuredRegions) {
            ++measured;
            FuzzCheck(region.entropy == ByteEntropy(file.Clip(region.offset, region.size)),
                      "a region's entropy is the measure's over its bytes in the file");
        }
        if (region.kind == RegionKind::kGap || region.kind == RegionKind::kOverlay) {
            FuzzCheck(region.size > 0 && !region.truncated, "gaps and overlay are bytes of the file");
        }
    }
    FuzzCheck(std::is_sorted(regions.begin(), regions.end(),
                             [](const Region& a, const Region& b) { return a.offset < b.offset; }),
              "regions are in file order");
}

// Gaps and overlay are bytes that no other region of the slice, segments aside, claims.
void CheckGaps(const std::vector<Region>& regions) {
    for (const Region& gap : regions) {
        if (gap.kind != RegionKind::kGap && gap.kind != RegionKind::kOverlay) {
            continue;
        }
        for (const Region& other : regions) {
            if (&other == &gap || other.kind == RegionKind::kSegment || other.size == 0) {
                continue;
            }
            const bool apart = other.offset >= gap.offset + gap.size ||
                               gap.offset >= other.offset + std::min(other.size, UINT64_MAX - other.offset);
            FuzzCheck(apart, "a gap overlaps no region that claims bytes");
        }
    }
}

// Every region has statistics whose entropy is the map's, and segments, where it has them, that cover its
// bytes in the file in order.
void CheckStatistics(const analysis::FileAnalysis& analysis, ByteView file) {
    FuzzCheck(analysis.regions.size() == analysis::RegionCount(analysis.map), "every region has statistics");
    analysis::ForEachRegion(analysis.map, [&](analysis::RegionId id, const Region& region) {
        const analysis::RegionResult* result = analysis.Result(id);
        FuzzCheck(result->statistics.entropy == region.entropy, "the statistics' entropy is the map's");
        FuzzCheck(!result->judgement.reasons.empty(), "every verdict has a reason");
        if (result->segments) {
            const ByteView bytes = file.Clip(region.offset, region.size);
            std::uint64_t at = bytes.empty() ? 0 : region.offset;
            for (const stats::Segment& segment : *result->segments) {
                FuzzCheck(segment.start == at && segment.end > segment.start, "segments follow each other");
                at = segment.end;
            }
            FuzzCheck(bytes.empty() ? result->segments->empty() : at == region.offset + bytes.size(),
                      "segments cover the region's bytes");
        }
    });
}

void FuzzMap(std::span<const std::uint8_t> input) {
    analysis::AnalysisOptions options;
    options.map.maxRegions = kMaxRegions;
    options.map.bufferSize = 4096;  // refills inside every input of more than a page
    const analysis::FileAnalysis analysis = analysis::AnalyzeBytes(input, options);
    const formats::FileMap& map = analysis.map;
    const ByteView file(input);
    FuzzCheck(map.status == formats::MapStatus::kOk, "bytes in memory always map");
    FuzzCheck(map.size == input.size(), "the map's size is the input's");
    FuzzCheck(map.entropy == ByteEntropy(file), "the file's entropy is the measure's");
    FuzzCheck(map.fat || map.slices.size() == 1, "a thin file is one slice");
    std::size_t measured = 0;
    std::size_t regions = map.regions.size();
    CheckRegions(map.regions, file, measured);
    CheckStatistics(analysis, file);
    for (const formats::Slice& slice : map.slices) {
        FuzzCheck((slice.format == formats::SliceFormat::kRaw) == !slice.endian.has_value(),
                  "a slice has a byte order unless it is raw");
        FuzzCheck(slice.format != formats::SliceFormat::kRaw || !slice.reason.empty(), "raw slices say why");
        CheckRegions(slice.regions, file, measured);
        CheckGaps(slice.regions);
        regions += slice.regions.size();
    }
    FuzzCheck(regions <= kMaxRegions, "the region cap holds");
    FuzzCheck(!writers::JsonRecord(analysis).dump().empty(), "the record is valid JSON");
    std::ostringstream text;
    writers::WriteTextTable(text, analysis);
    FuzzCheck(text.str().find('\x1B') == std::string::npos, "no control character reaches the text");
}

}  // namespace

void FuzzMapElf(std::span<const std::uint8_t> input) {
    FuzzMap(input);
}

void FuzzMapPe(std::span<const std::uint8_t> input) {
    FuzzMap(input);
}

void FuzzMapMachO(std::span<const std::uint8_t> input) {
    FuzzMap(input);
}

void FuzzMapJava(std::span<const std::uint8_t> input) {
    FuzzMap(input);
}

void FuzzMapWasm(std::span<const std::uint8_t> input) {
    FuzzMap(input);
}

void FuzzMapDex(std::span<const std::uint8_t> input) {
    FuzzMap(input);
}

}  // namespace kestrel::fuzz
