/*
 * Tries decodes around the start of a region and of its high stretches, and turns a stream found
 * there into a verdict and a reason. Probe picks the starts; At searches the offsets near one of
 * them and returns the first stream it finds. The calls on one prober add to the same spent_
 * total, so regions probed early can leave nothing for later ones.
 */
#include "analysis/stream_evidence.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/stats/stream_evidence.h"

namespace kestrel::analysis {
namespace {

bool High(stats::Verdict v) {
    return v == stats::Verdict::kCompressed || v == stats::Verdict::kRandom;
}

}  // namespace

StreamProber::StreamProber(streams::ReadAt read, StreamProbe probe) : read_(std::move(read)), probe_(probe) {}

std::optional<stats::StreamEvidence> StreamProber::At(std::uint64_t floor, std::uint64_t start,
                                                      std::uint64_t end) {
    // Needs start >= floor. Taking the min of the distance keeps from at or above floor without
    // wrapping: floor 100, start 110 and near 16 give 110 - 10 = 100.
    const std::uint64_t from = start - std::min(start - floor, probe_.near);
    const std::uint64_t to = std::min(end, start + probe_.near);
    if (from >= to) {
        return std::nullopt;
    }
    // The offsets' headers in one read; FindStream reads more only where one matches.
    constexpr std::uint64_t kHeader = streams::kHeaderBytes;
    // The extra kHeader - 1 bytes give the last offset tried, to - 1, a whole header as well.
    std::vector<std::uint8_t> near(static_cast<std::size_t>(to - from + kHeader - 1));
    // Shrunk to the count the read returns, so that the loop ends where the bytes do.
    near.resize(read_(from, near));
    for (std::uint64_t at = from; at < to; ++at) {
        if (spent_ >= probe_.budget) {
            return std::nullopt;
        }
        const auto skip = static_cast<std::size_t>(at - from);
        if (skip >= near.size()) {
            break;
        }
        const ByteView header(near.data() + skip, std::min<std::size_t>(kHeader, near.size() - skip));
        streams::DecodeLimits limits = probe_.limits;
        // Input stops at end, so a decode cannot run on into the bytes after the region or
        // stretch.
        limits.maxInput = std::min(limits.maxInput, end - at);
        limits.maxOutput = std::min(limits.maxOutput, probe_.budget - spent_);
        const std::optional<streams::StreamDecode> found = streams::FindStream(read_, at, header, limits);
        if (!found) {
            continue;
        }
        spent_ += found->decodedSize;
        const stats::StreamEvidence evidence{std::string(streams::StreamFormatName(found->format)), at,
                                             found->decodedSize, found->AtLeast()};
        if (found->end == streams::StreamEnd::kOutputCap) {
            warnings_.push_back(stats::StreamReason(evidence) +
                                ": the trial decode stopped at its cap (a decompression bomb, or more than a "
                                "trial decode reads)");
        }
        return evidence;
    }
    return std::nullopt;
}

void StreamProber::Probe(const formats::Region& region, RegionResult& result) {
    const std::uint64_t end = region.offset + region.size;
    if (stats::Probed(result.judgement.verdict)) {
        if (const auto stream = At(region.offset, region.offset, end)) {
            stats::AddStreamEvidence(result.judgement, *stream);
        }
    }
    if (!result.segments) {
        return;
    }
    for (stats::Segment& segment : *result.segments) {
        // A stretch at the region's first byte is left to the probe above, so that one stream is
        // not decoded and charged twice.
        if (!High(segment.verdict) || segment.start == region.offset) {
            continue;
        }
        // The floor is the region's offset, not the stretch's, so the search can reach back a few
        // bytes before the stretch's edge.
        if (const auto stream = At(region.offset, segment.start, segment.end)) {
            segment.verdict = stats::Verdict::kCompressed;
            result.judgement.reasons.push_back("a stretch is compressed: " + stats::StreamReason(*stream));
        }
    }
}

}  // namespace kestrel::analysis
