#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_view.h"
#include "core/stats/architecture.h"
#include "core/stats/block_statistics.h"
#include "core/stats/entropy_series.h"
#include "core/stats/verdict.h"
#include "core/wide_counts.h"

namespace kestrel::stats {

class SeriesTerms;

// A stretch of a block between two edges of its entropy: [start, end), offsets from the block's first byte.
struct Segment {
    Segment() = default;
    Segment(std::uint64_t from, std::uint64_t to, double bits, Verdict judged)
        : start(from), end(to), entropy(bits), verdict(judged) {}

    std::uint64_t start = 0;
    std::uint64_t end = 0;
    double entropy = 0.0;               // ByteEntropy of the segment's own bytes
    Verdict verdict = Verdict::kEmpty;  // judged from the segment's byte counts
    // code: the instruction set named (the region record's "architecture"), and the fit of the counts to
    // every model, so that a header's machine can act as a prior here too (DeclaredChoice).
    std::optional<Architecture> architecture;
    std::optional<ArchitectureFit> fit;
};

// Cuts a block streamed in pieces into segments of high and of lower entropy. The sliding-window series
// rises past a high level and falls below a lower one (hysteresis, so that noise near one level cuts
// nothing); both levels follow the window length through the expected entropy of random bytes of that length
// (core/stats/thresholds.h). An edge is placed at the step boundary that best separates high steps from low
// ones around the window that crossed, then moved to the byte within a step either side that best splits the
// bytes there into two sources (least total n H), so that a clean edge is found to the byte. Memory: two
// windows' worth of step counts, and of bytes for windows up to 4 MiB (longer windows place edges to the
// step).
class SegmentFinder {
  public:
    // Windows far enough from the level they are compared with are settled from their spread (distinct
    // values and squared counts) without forming their entropy, which decides the same; settle false forms
    // every one, for the tests that compare the two.
    explicit SegmentFinder(SeriesShape shape, bool settle = true);
    ~SegmentFinder();
    SegmentFinder(const SegmentFinder&) = delete;
    SegmentFinder& operator=(const SegmentFinder&) = delete;
    void Add(std::span<const std::uint8_t> bytes);
    void Add(ByteView bytes) { Add(bytes.span()); }
    // Adds bytes whose counts the caller already has (those of exactly these bytes), up to at most the end
    // of the current step, so that they are not counted twice.
    void AddCounted(std::span<const std::uint8_t> bytes, const std::uint32_t (&counts)[256]);
    std::uint64_t ToStepEnd() const { return series_.ToStepEnd(); }
    std::uint64_t step() const { return series_.shape().step; }
    // The segments in order; together they cover every byte added.
    std::vector<Segment> Finish();

    // For a finder started some way into the block on another thread (one file's pass in pieces, in
    // analysis/): where it stands after its last whole step. A finder that saw at least two windows and a
    // step before a point cuts after it as one that saw the block from its start, once both stand alike
    // there and neither has an edge within that length before it.
    struct Standing {
        bool started = false;
        bool high = false;
        std::uint64_t segmentStart = 0;
        WideCounts segmentCounts{};  // from segmentStart to the last whole step
    };
    Standing Stand() const;
    // At a whole step: forgets the segments cut so far and counts the open one from here, so that the first
    // segment given after (by a cut or by Finish) is a stand-in for its caller to complete: its counts from
    // here to its end (wrapping below zero when the edge lies before here) are FirstCounts().
    void Rebase();
    const std::optional<WideCounts>& FirstCounts() const { return firstCounts_; }
    // The segments cut so far, since the Rebase if there was one.
    std::span<const Segment> CutSoFar() const { return segments_; }
    const SeriesShape& shape() const { return series_.shape(); }

  private:
    class Sink;
    struct Step {
        std::uint64_t offset;
        std::uint32_t counts[256];
    };
    // The spreads that settle a window against one level: at most distinctBelow values, surely below it; a
    // sum of squared counts of at most squaresAbove, surely at or above it.
    struct LevelBounds {
        std::uint32_t distinctBelow = 0;
        std::uint64_t squaresAbove = 0;
    };
    static LevelBounds BoundsOf(double level, std::uint64_t window);
    void OnStep(const StepCounts& step);
    bool Settle(const WindowSpread& spread);
    void OnWindow(const SeriesWindow& window);
    // The window that ends at windowEnd lies at or above the level its state compares with.
    void Decide(bool atOrAbove, std::uint64_t windowEnd);
    void Cut(bool rising, std::uint64_t windowEnd);
    std::uint64_t Refine(std::uint64_t edge, std::uint64_t windowEnd) const;
    // The kept bytes [begin, end), which must lie within the last recentBytes_.size() bytes.
    std::vector<std::uint8_t> Recent(std::uint64_t begin, std::uint64_t end) const;
    void Keep(std::span<const std::uint8_t> piece);
    // Ends the open segment at end, as a stand-in after a Rebase.
    void Emit(std::uint64_t end);

    EntropySeries series_;
    std::unique_ptr<SeriesTerms> stepTerms_;
    double highLevel_;      // a window at or above it is high
    double lowLevel_;       // a high stretch ends at a window below it
    double stepHighLevel_;  // the same for a single step, to place edges
    bool settle_;
    LevelBounds highBounds_;
    LevelBounds lowBounds_;
    bool started_ = false;
    bool high_ = false;
    std::uint64_t length_ = 0;
    // The last 2 window / step steps, oldest first from recentFirst_, in a ring that steps overwrite in
    // place.
    std::vector<Step> recent_;
    std::size_t recentFirst_ = 0;
    std::size_t recentCount_ = 0;
    const Step& RecentStep(std::size_t i) const {
        const std::size_t at = recentFirst_ + i;
        return recent_[at < recent_.size() ? at : at - recent_.size()];
    }
    std::uint64_t segmentStart_ = 0;
    WideCounts segmentCounts_{};  // from segmentStart_ to the end of the newest step
    WideCounts tail_{};           // bytes after the last whole step
    std::vector<std::uint8_t>
        recentBytes_;            // byte a at [a % size], for the last size bytes; empty: no refining
    std::vector<double> cLogC_;  // c log2 c by c, for placing edges to the byte
    std::vector<Segment> segments_;
    bool rebased_ = false;
    std::optional<WideCounts> firstCounts_;
};

// Whether a block of that length holds two windows of the shape. One that does not is never cut: it is one
// segment, WholeSegment of its counts, and callers that know the length skip the series.
bool HoldsTwoWindows(std::uint64_t length, SeriesShape shape);
// The one segment [0, length) of a block with these counts, as the finder gives it.
Segment WholeSegment(std::uint64_t length, const WideCounts& counts);
// The same from the block's statistics, already formed (its counts' statistics are the segment's).
Segment WholeSegment(const BlockStatistics& statistics);

// Streams bytes into a region's accumulator and, when it has one, its segment finder. Where the finder's
// steps are long, the accumulator's counts (which it keeps anyway) give each step's, so that the bytes are
// counted once; the results are those of adding the bytes to both.
void AddToRegion(StatisticsAccumulator& accumulator, SegmentFinder* segments,
                 std::span<const std::uint8_t> bytes);

// The segments of an in-memory block; a zero shape is chosen from the block's length.
std::vector<Segment> FindSegments(ByteView block, SeriesShape shape = {});

}  // namespace kestrel::stats
