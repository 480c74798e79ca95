#include "analysis/stream_evidence.h"

#include <algorithm>
#include <optional>

#include "core/stats/stream_evidence.h"

namespace kestrel::analysis {
namespace {

bool High(stats::Verdict v) {
    return v == stats::Verdict::kCompressed || v == stats::Verdict::kRandom;
}

bool Probed(formats::RegionKind kind) {
    return kind == formats::RegionKind::kSection || kind == formats::RegionKind::kOverlay ||
           kind == formats::RegionKind::kRaw;
}

class Prober {
  public:
    Prober(formats::ByteSource& source, const StreamProbe& probe, std::vector<std::string>& warnings)
        : read_([&source](std::uint64_t offset, std::span<std::uint8_t> into) {
              return source.ReadAt(offset, into);
          }),
          probe_(probe),
          spent_(0),
          warnings_(warnings) {}

    // The confirmed stream whose header lies within `near` bytes of start (but not before floor), decoded
    // within [its header, end).
    std::optional<stats::StreamEvidence> At(std::uint64_t floor, std::uint64_t start, std::uint64_t end) {
        const std::uint64_t from = start - std::min(start - floor, probe_.near);
        for (std::uint64_t at = from; at < end && at < start + probe_.near; ++at) {
            if (spent_ >= probe_.budget) {
                return std::nullopt;
            }
            streams::DecodeLimits limits = probe_.limits;
            limits.maxInput = std::min(limits.maxInput, end - at);
            limits.maxOutput = std::min(limits.maxOutput, probe_.budget - spent_);
            const std::optional<streams::StreamDecode> found = streams::FindStream(read_, at, limits);
            if (!found) {
                continue;
            }
            spent_ += found->decodedSize;
            const stats::StreamEvidence evidence{std::string(streams::StreamFormatName(found->format)), at,
                                                 found->decodedSize, found->AtLeast()};
            if (found->end == streams::StreamEnd::kOutputCap) {
                warnings_.push_back(
                    stats::StreamReason(evidence) +
                    ": the trial decode stopped at its cap (a decompression bomb, or more than a "
                    "trial decode reads)");
            }
            return evidence;
        }
        return std::nullopt;
    }

  private:
    streams::ReadAt read_;
    const StreamProbe& probe_;
    std::uint64_t spent_;
    std::vector<std::string>& warnings_;
};

}  // namespace

void AddStreamEvidence(FileAnalysis& analysis, formats::ByteSource& source, const StreamProbe& probe) {
    if (analysis.map.status != formats::MapStatus::kOk) {
        return;
    }
    Prober prober(source, probe, analysis.map.warnings);
    std::optional<stats::StreamEvidence> fileStream;
    ForEachRegion(analysis.map, [&](RegionId id, const formats::Region& region) {
        if (!Probed(region.kind) || id.value >= analysis.regions.size()) {
            return;
        }
        RegionResult& result = analysis.regions[id.value];
        const std::uint64_t end = region.offset + region.size;
        if (High(result.judgement.verdict)) {
            if (const auto stream = prober.At(region.offset, region.offset, end)) {
                stats::AddStreamEvidence(result.judgement, *stream);
                if (region.kind == formats::RegionKind::kRaw && region.offset == 0) {
                    fileStream = stream;
                }
            }
        }
        if (!result.segments) {
            return;
        }
        for (stats::Segment& segment : *result.segments) {
            if (!High(segment.verdict) || segment.start == region.offset) {
                continue;
            }
            if (const auto stream = prober.At(region.offset, segment.start, segment.end)) {
                segment.verdict = stats::Verdict::kCompressed;
                result.judgement.reasons.push_back("a stretch is compressed: " +
                                                   stats::StreamReason(*stream));
            }
        }
    });
    // A raw file is judged as its one region.
    if (fileStream) {
        stats::AddStreamEvidence(analysis.file.judgement, *fileStream);
    }
}

}  // namespace kestrel::analysis
