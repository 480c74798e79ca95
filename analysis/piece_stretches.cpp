// Why a finder that stood in for a part may be taken over: after two windows and a step its series, its
// last steps and its kept bytes are those of a finder that ran from the start; what differs is whether it
// is inside a high stretch, where its open stretch starts, and the stretches it cut while warming up. When
// both are high or both low at the rebase, and neither open stretch starts within two windows and two steps
// before it, every later window is decided alike and every later edge is placed alike (an edge moves at most
// that far back). The stretch open at the rebase is completed from the finder so far: its start, and its
// counts up to the rebase added to the new finder's counts since.
#include "analysis/piece_stretches.h"

namespace kestrel::analysis {

void StretchTrack::Append(std::span<const stats::Segment> segments) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        stats::Segment segment = segments[i];
        segment.start += origin_;
        segment.end += origin_;
        if (i == 0 && fix_) {
            WideCounts counts = fix_->counts;
            for (std::size_t v = 0; v < counts.size(); ++v) {
                counts[v] += (*finder_->FirstCounts())[v];
            }
            const std::uint64_t end = segment.end;
            segment = stats::WholeSegment(end - fix_->start, counts);
            segment.start = fix_->start;
            segment.end = end;
        }
        done_.push_back(segment);
    }
}

void StretchTrack::Take(RegionPart& part, std::span<const std::uint8_t> bytes) {
    if (part.finder != nullptr && part.rebasedAt == 0) {
        finder_ = std::move(part.finder);
        origin_ = part.origin;
        fix_.reset();
        done_.clear();
        return;
    }
    if (part.finder == nullptr) {
        finder_->Add(bytes);
        ++handedOver_;
        return;
    }
    const std::uint64_t rebase = part.rebasedAt;
    finder_->Add(bytes.first(static_cast<std::size_t>(rebase - part.from)));
    const stats::SegmentFinder::Standing standing = finder_->Stand();
    const bool cut = !finder_->CutSoFar().empty();
    // A fix stands for the open stretch until the finder's first cut.
    const std::uint64_t start = fix_ && !cut ? fix_->start : origin_ + standing.segmentStart;
    const std::uint64_t standIn = part.origin + part.standing.segmentStart;
    const std::uint64_t near = 2 * (finder_->shape().window + finder_->shape().step);
    if (!standing.started || !part.standing.started || standing.high != part.standing.high ||
        start + near > rebase || standIn + near > rebase) {
        finder_->Add(bytes.subspan(static_cast<std::size_t>(rebase - part.from)));
        ++handedOver_;
        return;
    }
    Append(finder_->CutSoFar());
    Fix open{start, standing.segmentCounts};
    if (fix_ && !cut) {
        for (std::size_t v = 0; v < open.counts.size(); ++v) {
            open.counts[v] += fix_->counts[v];
        }
    }
    finder_ = std::move(part.finder);
    origin_ = part.origin;
    fix_ = open;
}

std::vector<stats::Segment> StretchTrack::Finish() {
    if (finder_ != nullptr) {
        const std::vector<stats::Segment> last = finder_->Finish();
        Append(last);
    }
    return std::move(done_);
}

}  // namespace kestrel::analysis
