#include "core/stats/segments.h"

#include <algorithm>
#include <cmath>

#include "core/stats/random_entropy.h"
#include "core/stats/series_terms.h"
#include "core/stats/thresholds.h"
#include "core/wide_counts.h"

namespace kestrel::stats {
namespace {

// The level above which a block of this length counts as high entropy: the verdicts' band below random.
double HighLevel(std::uint64_t length) {
    const RandomEntropy random = RandomEntropyOf(length);
    return random.mean - std::max(kHighEntropyBits, kHighEntropyDeviations * random.sd);
}

// Windows up to this length keep their last bytes for placing edges to the byte.
constexpr std::uint64_t kRefinedWindow = std::uint64_t{4} << 20;

Segment MakeSegment(std::uint64_t start, std::uint64_t end, const WideCounts& counts) {
    const BlockStatistics statistics = StatisticsFromCounts(counts);
    const Judgement judgement = JudgeRegion(statistics);
    Segment segment(start, end, EntropyFromWideCounts(counts, end - start), judgement.verdict);
    if (judgement.verdict == Verdict::kCode) {
        segment.architecture = judgement.architecture;
        segment.fit = FitArchitecture(statistics.counts);
    }
    return segment;
}

}  // namespace

class SegmentFinder::Sink : public SeriesSink {
  public:
    explicit Sink(SegmentFinder& finder) : finder_(finder) {}
    bool Settle(const WindowSpread& spread) override { return finder_.Settle(spread); }
    void OnWindow(const SeriesWindow& window) override { finder_.OnWindow(window); }
    void OnStep(const StepCounts& step) override { finder_.OnStep(step); }

  private:
    SegmentFinder& finder_;
};

SegmentFinder::LevelBounds SegmentFinder::BoundsOf(double level, std::uint64_t window) {
    // log2(distinct) bounds the entropy from above and the collision entropy log2(n^2 / squares) from below.
    // The margin, far above the rounding of these doubles and of the measure's sum, keeps a settled window
    // on the side its formed entropy would take.
    constexpr double kMargin = 1e-6;
    const double n = static_cast<double>(window);
    const double distinct = std::floor(std::exp2(level - kMargin));
    const double squares = std::floor(n * n * std::exp2(-(level + kMargin)));
    LevelBounds bounds;
    bounds.distinctBelow = distinct < 1.0      ? 0
                           : distinct >= 256.0 ? 256
                                               : static_cast<std::uint32_t>(distinct);
    bounds.squaresAbove = squares < 1.0       ? 0
                          : squares >= 0x1p62 ? std::uint64_t{1} << 62
                                              : static_cast<std::uint64_t>(squares);
    return bounds;
}

SegmentFinder::SegmentFinder(SeriesShape shape, bool settle)
    : series_(shape),
      stepTerms_(std::make_unique<SeriesTerms>(static_cast<std::uint32_t>(series_.shape().step))),
      highLevel_(HighLevel(series_.shape().window)),
      lowLevel_(highLevel_ - kSegmentHysteresisBits),
      stepHighLevel_(HighLevel(series_.shape().step)),
      settle_(settle),
      highBounds_(BoundsOf(highLevel_, series_.shape().window)),
      lowBounds_(BoundsOf(lowLevel_, series_.shape().window)),
      recent_(static_cast<std::size_t>(2 * (series_.shape().window / series_.shape().step))) {
    if (series_.shape().window <= kRefinedWindow) {
        recentBytes_.resize(static_cast<std::size_t>(2 * (series_.shape().window + series_.shape().step)));
        // c log2 c for every count the refinement can meet: two steps' bytes.
        cLogC_.resize(static_cast<std::size_t>(2 * series_.shape().step + 1));
        for (std::size_t c = 1; c < cLogC_.size(); ++c) {
            cLogC_[c] = static_cast<double>(c) * std::log2(static_cast<double>(c));
        }
    }
}

SegmentFinder::~SegmentFinder() = default;

void SegmentFinder::Add(std::span<const std::uint8_t> bytes) {
    Sink sink(*this);
    // A step at a time, each kept before the series sees it, so that a window that cuts finds its bytes;
    // cut at the series' step ends, so that each step is counted in one piece.
    const std::uint64_t before = length_;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto piece = bytes.subspan(
            at, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - at, series_.ToStepEnd())));
        Keep(piece);
        length_ += piece.size();
        series_.Add(piece, sink);
        at += piece.size();
    }
    length_ = before + bytes.size();
    // The bytes after the last whole step, counted on the side in case the block ends here: the end of this
    // piece when a step ended inside it, else everything since the last step.
    const std::uint64_t partial = length_ % series_.shape().step;
    if (partial <= bytes.size()) {
        tail_.fill(0);
    }
    for (std::size_t i = bytes.size() - std::min<std::uint64_t>(partial, bytes.size()); i < bytes.size();
         ++i) {
        ++tail_[bytes[i]];
    }
}

void SegmentFinder::Keep(std::span<const std::uint8_t> piece) {
    if (!recentBytes_.empty()) {
        // At most two runs: up to the ring's end, then from its start (a piece is at most a step).
        const auto at0 = static_cast<std::size_t>(length_ % recentBytes_.size());
        const std::size_t first = std::min(piece.size(), recentBytes_.size() - at0);
        std::copy_n(piece.begin(), first, recentBytes_.begin() + static_cast<std::ptrdiff_t>(at0));
        std::copy(piece.begin() + static_cast<std::ptrdiff_t>(first), piece.end(), recentBytes_.begin());
    }
}

void SegmentFinder::AddCounted(std::span<const std::uint8_t> bytes, const std::uint32_t (&counts)[256]) {
    Sink sink(*this);
    Keep(bytes);
    length_ += bytes.size();
    series_.AddCounted(bytes.size(), counts, sink);
    // tail_ holds the bytes after the last whole step, as Add keeps it (empty at every step's end).
    if (length_ % series_.shape().step == 0) {
        tail_.fill(0);
    } else {
        for (std::size_t v = 0; v < 256; ++v) {
            tail_[v] += counts[v];
        }
    }
}

void AddToRegion(StatisticsAccumulator& accumulator, SegmentFinder* segments,
                 std::span<const std::uint8_t> bytes) {
    // Below this step the counts' differences cost more than counting the step again.
    constexpr std::uint64_t kCountedStep = 4096;
    if (segments == nullptr || segments->step() < kCountedStep) {
        accumulator.Add(bytes);
        if (segments != nullptr) {
            segments->Add(bytes);
        }
        return;
    }
    WideCounts before = accumulator.Counts();
    while (!bytes.empty()) {
        const auto piece = bytes.first(
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), segments->ToStepEnd())));
        accumulator.Add(piece);
        const WideCounts after = accumulator.Counts();
        std::uint32_t counts[256];
        for (std::size_t v = 0; v < 256; ++v) {
            counts[v] = static_cast<std::uint32_t>(after[v] - before[v]);
        }
        segments->AddCounted(piece, counts);
        before = after;
        bytes = bytes.subspan(piece.size());
    }
}

void SegmentFinder::OnStep(const StepCounts& step) {
    for (int v = 0; v < 256; ++v) {
        segmentCounts_[static_cast<std::size_t>(v)] += step.counts[v];
    }
    Step* kept = nullptr;
    if (recentCount_ < recent_.size()) {
        kept = &recent_[(recentFirst_ + recentCount_++) % recent_.size()];
    } else {
        kept = &recent_[recentFirst_];
        recentFirst_ = recentFirst_ + 1 == recent_.size() ? 0 : recentFirst_ + 1;
    }
    kept->offset = step.offset;
    std::copy(std::begin(step.counts), std::end(step.counts), std::begin(kept->counts));
}

bool SegmentFinder::Settle(const WindowSpread& spread) {
    if (!settle_) {
        return false;
    }
    // A high stretch compares with the lower level; before the first window and outside a stretch, the high.
    const LevelBounds& bounds = started_ && high_ ? lowBounds_ : highBounds_;
    if (spread.distinct <= bounds.distinctBelow) {
        Decide(false, spread.offset + spread.length);
        return true;
    }
    if (spread.squares <= bounds.squaresAbove) {
        Decide(true, spread.offset + spread.length);
        return true;
    }
    // The unordered sum differs from the entropy by rounding only, far inside this margin.
    constexpr double kUnorderedMargin = 1e-9;
    const double level = started_ && high_ ? lowLevel_ : highLevel_;
    if (std::isnan(spread.unordered) || std::abs(spread.unordered - level) <= kUnorderedMargin) {
        return false;
    }
    Decide(spread.unordered > level, spread.offset + spread.length);
    return true;
}

void SegmentFinder::OnWindow(const SeriesWindow& window) {
    Decide(window.entropy >= (started_ && high_ ? lowLevel_ : highLevel_),
           window.offset + series_.shape().window);
}

void SegmentFinder::Decide(bool atOrAbove, std::uint64_t windowEnd) {
    if (!started_) {
        started_ = true;
        high_ = atOrAbove;
    } else if (!high_ && atOrAbove) {
        Cut(true, windowEnd);
        high_ = true;
    } else if (high_ && !atOrAbove) {
        Cut(false, windowEnd);
        high_ = false;
    }
}

void SegmentFinder::Cut(bool rising, std::uint64_t windowEnd) {
    // Boundary b lies before step b of the recent ones; its cost counts the steps on the wrong side of it.
    // The old segment keeps at least one step.
    std::size_t first = 0;
    while (first < recentCount_ && RecentStep(first).offset <= segmentStart_) {
        ++first;
    }
    // Whether each step is high, formed only here: cuts are few, steps many.
    std::vector<bool> high(recentCount_);
    for (std::size_t i = 0; i < recentCount_; ++i) {
        high[i] = stepTerms_->Entropy(RecentStep(i).counts) >= stepHighLevel_;
    }
    std::size_t best = recentCount_;
    std::size_t bestCost = SIZE_MAX;
    for (std::size_t b = first; b <= recentCount_; ++b) {
        std::size_t cost = 0;
        for (std::size_t i = 0; i < recentCount_; ++i) {
            cost += (i < b) == (high[i] == rising);
        }
        if (cost < bestCost) {
            bestCost = cost;
            best = b;
        }
    }
    const std::uint64_t stepEdge = best < recentCount_
                                       ? RecentStep(best).offset
                                       : RecentStep(recentCount_ - 1).offset + series_.shape().step;
    WideCounts after{};
    for (std::size_t i = best; i < recentCount_; ++i) {
        for (std::size_t v = 0; v < 256; ++v) {
            after[v] += RecentStep(i).counts[v];
        }
    }
    const std::uint64_t edge = Refine(stepEdge, windowEnd);
    for (const std::uint8_t b : edge < stepEdge ? Recent(edge, stepEdge) : std::vector<std::uint8_t>()) {
        ++after[b];
    }
    for (const std::uint8_t b : stepEdge < edge ? Recent(stepEdge, edge) : std::vector<std::uint8_t>()) {
        --after[b];
    }
    for (std::size_t v = 0; v < 256; ++v) {
        segmentCounts_[v] -= after[v];
    }
    Emit(edge);
    segmentStart_ = edge;
    segmentCounts_ = after;
}

void SegmentFinder::Emit(std::uint64_t end) {
    if (rebased_ && !firstCounts_) {
        firstCounts_ = segmentCounts_;
        segments_.push_back({segmentStart_, end, 0.0, Verdict::kEmpty});
    } else {
        segments_.push_back(MakeSegment(segmentStart_, end, segmentCounts_));
    }
}

SegmentFinder::Standing SegmentFinder::Stand() const {
    return {started_, high_, segmentStart_, segmentCounts_};
}

void SegmentFinder::Rebase() {
    segments_.clear();
    segmentCounts_.fill(0);
    rebased_ = true;
    firstCounts_.reset();
}

std::vector<std::uint8_t> SegmentFinder::Recent(std::uint64_t begin, std::uint64_t end) const {
    // At most two runs of the ring: up to its end, then from its start.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(end - begin));
    const auto at = static_cast<std::size_t>(begin % recentBytes_.size());
    const std::size_t first = std::min(out.size(), recentBytes_.size() - at);
    std::copy_n(recentBytes_.begin() + static_cast<std::ptrdiff_t>(at), first, out.begin());
    std::copy_n(recentBytes_.begin(), out.size() - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    return out;
}

std::uint64_t SegmentFinder::Refine(std::uint64_t edge, std::uint64_t windowEnd) const {
    if (recentBytes_.empty()) {
        return edge;
    }
    const std::uint64_t step = series_.shape().step;
    const std::uint64_t kept = std::min<std::uint64_t>(length_, recentBytes_.size());
    const std::uint64_t low = std::max({edge >= step ? edge - step : 0, length_ - kept, segmentStart_ + 1});
    const std::uint64_t high = std::min(edge + step, windowEnd);
    if (low >= high) {
        return edge;
    }
    const std::vector<std::uint8_t> bytes = Recent(low, high);
    WideCounts left{};
    WideCounts right{};
    for (const std::uint8_t b : bytes) {
        ++right[b];
    }
    double leftSum = 0.0;
    double rightSum = 0.0;
    for (const std::uint64_t c : right) {
        rightSum += cLogC_[static_cast<std::size_t>(c)];
    }
    // Split at p: [low, p) and [p, high). Moving p by a byte moves one count from right to left. Splitting
    // never costs more than not splitting; the least total is where two sources meet.
    std::uint64_t best = edge;
    double bestCost = INFINITY;
    for (std::uint64_t p = low;; ++p) {
        // n H of each side, in bits: n log2 n - sum c log2 c.
        const double cost = (cLogC_[static_cast<std::size_t>(p - low)] - leftSum) +
                            (cLogC_[static_cast<std::size_t>(high - p)] - rightSum);
        if (cost < bestCost) {
            bestCost = cost;
            best = p;
        }
        if (p == high) {
            break;
        }
        const std::uint8_t b = bytes[static_cast<std::size_t>(p - low)];
        leftSum += cLogC_[static_cast<std::size_t>(left[b] + 1)] - cLogC_[static_cast<std::size_t>(left[b])];
        rightSum +=
            cLogC_[static_cast<std::size_t>(right[b] - 1)] - cLogC_[static_cast<std::size_t>(right[b])];
        ++left[b];
        --right[b];
    }
    return best;
}

std::vector<Segment> SegmentFinder::Finish() {
    if (length_ > segmentStart_) {
        for (std::size_t v = 0; v < 256; ++v) {
            segmentCounts_[v] += tail_[v];
        }
        Emit(length_);
        segmentStart_ = length_;
        segmentCounts_.fill(0);
        tail_.fill(0);
    }
    return std::move(segments_);
}

bool HoldsTwoWindows(std::uint64_t length, SeriesShape shape) {
    // A cut is made only at a window after the first, and the second ends a step after the first.
    const SeriesShape used = UsableShape(shape);
    return length >= used.window && length - used.window >= used.step;
}

Segment WholeSegment(std::uint64_t length, const WideCounts& counts) {
    return MakeSegment(0, length, counts);
}

Segment WholeSegment(const BlockStatistics& statistics) {
    // StatisticsFromCounts of the same counts, less what needs the bytes in order.
    BlockStatistics counted = statistics;
    counted.sequence.reset();
    return {0, statistics.length, statistics.entropy, JudgeRegion(counted).verdict};
}

std::vector<Segment> FindSegments(ByteView block, SeriesShape shape) {
    SegmentFinder finder(shape.window == 0 ? ChooseSeriesShape(block.size()) : shape);
    finder.Add(block);
    return finder.Finish();
}

}  // namespace kestrel::stats
