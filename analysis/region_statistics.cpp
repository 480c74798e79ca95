#include "analysis/region_statistics.h"

#include <algorithm>

#include "core/stats/thresholds.h"

namespace kestrel::analysis {
namespace {

using formats::RegionKind;

// Sections, overlays, gaps, raw bytes, certificates and embedded files are what an analyst asks about: they
// stream in slots of their own, so that long format segments and headers around them never take their place.
// A gap is bytes no header claims, where a payload hides as well as in an overlay.
bool Primary(RegionKind kind) {
    return kind == RegionKind::kSection || kind == RegionKind::kOverlay || kind == RegionKind::kGap ||
           kind == RegionKind::kRaw || kind == RegionKind::kCertificate || kind == RegionKind::kEmbedded;
}

bool CutIntoStretches(RegionKind kind) {
    return kind == RegionKind::kSection || kind == RegionKind::kOverlay || kind == RegionKind::kGap ||
           kind == RegionKind::kRaw || kind == RegionKind::kEmbedded;
}

// Stretches are cut with windows of at most twice the evidence length, so that a payload of a few KiB inside
// a long section still fills the windows over it; longer regions take more, shorter windows.
stats::SeriesShape FindingShape(std::uint64_t length) {
    const stats::SeriesShape shape = stats::ChooseSeriesShape(length);
    constexpr std::uint64_t kLongest = 2 * stats::kMinimumEvidenceLength;
    return shape.window <= kLongest ? shape : stats::SeriesShape{kLongest, kLongest / 4};
}

RegionResult Result(const stats::BlockStatistics& statistics) {
    return {statistics, stats::JudgeRegion(statistics), std::nullopt};
}

}  // namespace

std::vector<bool> StreamedExtents(std::span<const formats::RegionExtent> extents) {
    std::vector<bool> streamed(extents.size(), false);
    std::vector<std::uint64_t> openEnds;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const formats::RegionExtent& extent = extents[i];
        std::erase_if(openEnds, [&](std::uint64_t end) { return end <= extent.begin; });
        // Empty regions and those judged from their counts need nothing until their end.
        if (extent.begin == extent.end || !Primary(extent.region->kind) ||
            openEnds.size() >= MapStatistics::kStreamedAtOnce) {
            continue;
        }
        streamed[i] = true;
        openEnds.push_back(extent.end);
    }
    return streamed;
}

std::optional<stats::SeriesShape> StretchShape(const formats::RegionExtent& extent, bool stretches) {
    if (!stretches || !CutIntoStretches(extent.region->kind)) {
        return std::nullopt;
    }
    const std::uint64_t length = extent.end - extent.begin;
    const stats::SeriesShape shape = FindingShape(length);
    return stats::HoldsTwoWindows(length, shape) ? std::optional(shape) : std::nullopt;
}

// A region streamed through its own accumulator (and cut into stretches) while the pass reads it.
struct MapStatistics::Open {
    formats::RegionExtent extent;
    stats::StatisticsAccumulator accumulator;
    std::unique_ptr<stats::SegmentFinder> stretches;  // the finder of its stretches
    bool wholeSegment = false;        // segmented, but too short to be cut: one segment of its counts
    bool stretchesFromParts = false;  // cut by the pass in pieces
};

MapStatistics::MapStatistics(bool stretches) : stretches_(stretches) {}
MapStatistics::~MapStatistics() = default;

void MapStatistics::Begin(std::span<const formats::RegionExtent> extents) {
    extents_.assign(extents.begin(), extents.end());
    streamed_ = StreamedExtents(extents_);
    OpenRegions(0);
}

void MapStatistics::OpenRegions(std::uint64_t at) {
    for (; nextExtent_ < extents_.size() && extents_[nextExtent_].begin <= at; ++nextExtent_) {
        const formats::RegionExtent& extent = extents_[nextExtent_];
        if (!streamed_[nextExtent_]) {
            continue;
        }
        auto open = std::make_unique<Open>();
        open->extent = extent;
        if (const std::optional<stats::SeriesShape> shape = StretchShape(extent, stretches_)) {
            if (parts_ != nullptr) {
                open->stretchesFromParts = true;
            } else {
                open->stretches = std::make_unique<stats::SegmentFinder>(*shape);
            }
        } else if (stretches_ && CutIntoStretches(extent.region->kind)) {
            open->wholeSegment = true;
        }
        open_.push_back(std::move(open));
    }
}

void MapStatistics::RegionEnd(const formats::RegionExtent& extent, const WideCounts& counts) {
    const auto it = std::find_if(open_.begin(), open_.end(), [&](const std::unique_ptr<Open>& open) {
        return open->extent.region == extent.region;
    });
    if (it == open_.end()) {
        RegionResult result = Result(stats::StatisticsFromCounts(counts));
        if (extent.begin == extent.end && stretches_ && CutIntoStretches(extent.region->kind)) {
            result.segments.emplace();
        }
        results_[extent.region] = std::move(result);
        return;
    }
    const Open& open = **it;
    RegionResult result =
        Result(parts_ != nullptr ? parts_->Take(*extent.region).Finish() : open.accumulator.Finish());
    if (open.stretches != nullptr || open.stretchesFromParts) {
        std::vector<stats::Segment> segments =
            open.stretches != nullptr ? open.stretches->Finish() : parts_->TakeStretches(*extent.region);
        for (stats::Segment& segment : segments) {
            segment.start += open.extent.begin;
            segment.end += open.extent.begin;
        }
        result.segments = std::move(segments);
    } else if (open.wholeSegment) {
        stats::Segment whole = stats::WholeSegment(result.statistics);
        whole.start += open.extent.begin;
        whole.end += open.extent.begin;
        result.segments = std::vector<stats::Segment>{whole};
    }
    results_[extent.region] = std::move(result);
    open_.erase(it);
}

void MapStatistics::Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Pieces never cross a region's begin or end: regions start only between pieces.
    OpenRegions(offset);
    for (const auto& open : open_) {
        if (parts_ == nullptr) {
            stats::AddToRegion(open->accumulator, open->stretches.get(), bytes);
        }
    }
    position_ = offset + bytes.size();
}

void MapStatistics::End(const WideCounts& fileCounts) {
    if (prober_) {
        for (const formats::RegionExtent& extent : extents_) {
            const auto it = results_.find(extent.region);
            if (it != results_.end() && CutIntoStretches(extent.region->kind)) {
                prober_->Probe(*extent.region, it->second);
            }
        }
    }
    // A file that is one streamed region (raw bytes) is judged as that region; any other by its counts.
    file_ = Result(stats::StatisticsFromCounts(fileCounts));
    if (extents_.size() == 1 && extents_[0].begin == 0 && extents_[0].end == position_) {
        if (const RegionResult* only = Find(*extents_[0].region)) {
            file_ = *only;
            file_.segments.reset();
        }
    }
}

const RegionResult* MapStatistics::Find(const formats::Region& region) const {
    const auto it = results_.find(&region);
    return it == results_.end() ? nullptr : &it->second;
}

}  // namespace kestrel::analysis
