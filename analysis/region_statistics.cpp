#include "analysis/region_statistics.h"

#include <algorithm>

#include "formats/utf8_text.h"

namespace kestrel::analysis {
namespace {

using formats::RegionKind;

// Sections, overlays, raw bytes and certificates are what an analyst asks about: they stream in slots of
// their own, so that long segments and headers around them never take their place.
bool Primary(RegionKind kind) {
    return kind == RegionKind::kSection || kind == RegionKind::kOverlay || kind == RegionKind::kRaw ||
           kind == RegionKind::kCertificate;
}

bool Segmented(RegionKind kind) {
    return kind == RegionKind::kSection || kind == RegionKind::kOverlay || kind == RegionKind::kRaw;
}

RegionResult Result(const stats::BlockStatistics& statistics) {
    return {statistics, stats::JudgeRegion(statistics), std::nullopt};
}

}  // namespace

struct MapStatistics::Open {
    formats::RegionExtent extent;
    std::shared_ptr<const WideCounts> start;  // the running counts where the region began
    bool primary = false;
    std::unique_ptr<stats::StatisticsAccumulator> accumulator;  // null: judged from its counts
    std::unique_ptr<stats::SegmentFinder> segments;
    bool wholeSegment = false;  // segmented, but too short to be cut: one segment of its counts
};

MapStatistics::MapStatistics(bool cutSegments) : cutSegments_(cutSegments) {}
MapStatistics::~MapStatistics() = default;

void MapStatistics::Begin(std::span<const formats::RegionExtent> extents) {
    extents_.assign(extents.begin(), extents.end());
    OpenRegions(0);
}

void MapStatistics::OpenRegions(std::uint64_t at) {
    std::shared_ptr<const WideCounts> snapshot;
    for (; nextExtent_ < extents_.size() && extents_[nextExtent_].begin <= at; ++nextExtent_) {
        const formats::RegionExtent& extent = extents_[nextExtent_];
        if (extent.begin == extent.end) {
            results_[extent.region] = Result(stats::StatisticsFromCounts({}));
            results_[extent.region].segments = cutSegments_ && Segmented(extent.region->kind)
                                                   ? std::optional<std::vector<stats::Segment>>(std::in_place)
                                                   : std::nullopt;
            continue;
        }
        if (snapshot == nullptr) {
            snapshot = std::make_shared<const WideCounts>(running_);
        }
        auto open = std::make_unique<Open>();
        open->extent = extent;
        open->start = snapshot;
        open->primary = Primary(extent.region->kind);
        std::size_t streamed = 0;
        for (const auto& o : open_) {
            streamed += o->accumulator != nullptr;
        }
        const bool slot = open->primary && streamed < kStreamedAtOnce;
        if (slot) {
            open->accumulator = std::make_unique<stats::StatisticsAccumulator>();
            if (cutSegments_ && Segmented(extent.region->kind)) {
                const std::uint64_t length = extent.end - extent.begin;
                const stats::SeriesShape shape = stats::ChooseSeriesShape(length);
                if (stats::HoldsTwoWindows(length, shape)) {
                    open->segments = std::make_unique<stats::SegmentFinder>(shape);
                } else {
                    open->wholeSegment = true;
                }
            }
        }
        open_.push_back(std::move(open));
    }
}

void MapStatistics::Close(std::uint64_t at) {
    for (auto it = open_.begin(); it != open_.end();) {
        Open& open = **it;
        if (open.extent.end != at) {
            ++it;
            continue;
        }
        RegionResult result;
        if (open.accumulator != nullptr) {
            result = Result(open.accumulator->Finish());
        } else {
            WideCounts counts;
            for (std::size_t v = 0; v < counts.size(); ++v) {
                counts[v] = running_[v] - (*open.start)[v];
            }
            result = Result(stats::StatisticsFromCounts(counts));
        }
        if (open.segments != nullptr) {
            std::vector<stats::Segment> segments = open.segments->Finish();
            for (stats::Segment& segment : segments) {
                segment.start += open.extent.begin;
                segment.end += open.extent.begin;
            }
            result.segments = std::move(segments);
        } else if (open.wholeSegment) {
            stats::Segment whole =
                stats::WholeSegment(open.extent.end - open.extent.begin, result.statistics.counts);
            whole.start += open.extent.begin;
            whole.end += open.extent.begin;
            result.segments = std::vector<stats::Segment>{whole};
        }
        results_[open.extent.region] = std::move(result);
        it = open_.erase(it);
    }
}

void MapStatistics::Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Pieces never cross a region's begin or end: regions end and start only between pieces.
    Close(offset);
    OpenRegions(offset);
    AddCounts(bytes, running_);
    for (const auto& open : open_) {
        if (open->accumulator != nullptr) {
            open->accumulator->Add(bytes);
        }
        if (open->segments != nullptr) {
            open->segments->Add(bytes);
        }
    }
    position_ = offset + bytes.size();
}

void MapStatistics::End() {
    Close(position_);
    // Regions that begin at the very end are empty.
    OpenRegions(position_);
    // A file that is one streamed region (raw bytes) is judged as that region; any other by its counts.
    file_ = Result(stats::StatisticsFromCounts(running_));
    if (extents_.size() == 1 && extents_[0].begin == 0 && extents_[0].end == position_) {
        if (const RegionResult* only = Find(*extents_[0].region)) {
            file_ = *only;
            file_.segments.reset();
        }
    }
    Summarise();
}

void MapStatistics::Summarise() {
    struct Hot {
        const formats::Region* region;
        std::uint64_t size;
        stats::Verdict verdict;
    };
    std::vector<Hot> hot;
    for (const auto& [region, result] : results_) {
        const stats::Verdict v = result.judgement.verdict;
        if (Primary(region->kind) && (v == stats::Verdict::kCompressed || v == stats::Verdict::kRandom)) {
            hot.push_back({region, result.statistics.length, v});
        }
    }
    std::sort(hot.begin(), hot.end(), [](const Hot& a, const Hot& b) {
        return a.size != b.size ? a.size > b.size : a.region->offset < b.region->offset;
    });
    if (hot.empty()) {
        file_.judgement.reasons.push_back(
            "no section, overlay or certificate has the entropy of compressed or random bytes");
        return;
    }
    std::string line = "high-entropy regions:";
    const std::uint64_t total = std::max<std::uint64_t>(file_.statistics.length, 1);
    for (std::size_t i = 0; i < hot.size() && i < 5; ++i) {
        const std::string name = hot[i].region->name.empty()
                                     ? std::string(formats::KindName(hot[i].region->kind))
                                     : formats::NameAsUtf8(hot[i].region->name);
        char share[64];
        std::snprintf(share, sizeof share, "%.1f%%",
                      100.0 * static_cast<double>(hot[i].size) / static_cast<double>(total));
        line += (i == 0 ? " " : ", ") + name + " (" + std::string(stats::VerdictName(hot[i].verdict)) + ", " +
                share + " of the file)";
    }
    if (hot.size() > 5) {
        line += " and " + std::to_string(hot.size() - 5) + " more";
    }
    file_.judgement.reasons.push_back(line);
}

const RegionResult* MapStatistics::Find(const formats::Region& region) const {
    const auto it = results_.find(&region);
    return it == results_.end() ? nullptr : &it->second;
}

}  // namespace kestrel::analysis
