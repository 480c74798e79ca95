/*
 * Forms the entropy of sliding windows over a stream in one pass. Bytes are counted into the
 * current slot of a ring of step tables; once the step is whole, CompleteStep hands it to the
 * sink, slides the window's counts by that step and offers the sink the new window. Exact entropy
 * is formed only for windows the sink leaves unsettled. Bytes after the last whole step are
 * counted but yield no window, so a block shorter than the window gives an empty series.
 */
#include "core/stats/entropy_series.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/byte_counts.h"
#include "core/stats/sequence_kernels.h"
#include "core/stats/series_terms.h"

namespace kestrel::stats {

struct EntropySeries::Terms {
    explicit Terms(std::uint32_t window) : cache(window) {}
    SeriesTerms cache;
};

namespace {

constexpr std::uint64_t kLargestShape = std::uint64_t{1} << 30;
// Counting a piece byte by byte beats the four tables below this size.
constexpr std::size_t kDirectCount = 512;

// Adds the three side tables to the step's and clears them, in one pass the compiler vectorises.
void FoldSides(std::uint32_t* __restrict counts, std::uint32_t (*__restrict sides)[256]) {
    for (std::size_t v = 0; v < 256; ++v) {
        counts[v] += sides[0][v] + sides[1][v] + sides[2][v];
        sides[0][v] = 0;
        sides[1][v] = 0;
        sides[2][v] = 0;
    }
}

}  // namespace

SeriesShape ChooseSeriesShape(std::uint64_t length) {
    if (length < 256) {
        return {std::max<std::uint64_t>(length, 1), std::max<std::uint64_t>(length, 1)};
    }
    // For 100000 bytes, length / 64 is 1562, rounded down to a window of 1024 with a step of 256;
    // 1000 bytes give 8, raised to 256.
    const std::uint64_t window = std::clamp<std::uint64_t>(std::bit_floor(length / 64), 256, 65536);
    return {window, window / 4};
}

SeriesShape UsableShape(SeriesShape shape) {
    const std::uint64_t step = std::clamp<std::uint64_t>(shape.step, 1, kLargestShape);
    const std::uint64_t window = std::clamp<std::uint64_t>(shape.window, step, kLargestShape);
    // A window of 1000 with a step of 300 becomes 1299 / 300 * 300 = 1200. Rounding adds less than
    // one step, so the result stays below 2^31 and fits the 32-bit counters.
    return {(window + step - 1) / step * step, step};
}

EntropySeries::EntropySeries(SeriesShape shape)
    : shape_(UsableShape(shape)),
      ring_(shape_.window / shape_.step + 1),
      terms_(std::make_unique<Terms>(static_cast<std::uint32_t>(shape_.window))) {}

// Defaulted here, where Terms is complete, because unique_ptr cannot delete an incomplete type.
EntropySeries::~EntropySeries() = default;

void EntropySeries::Add(std::span<const std::uint8_t> bytes, SeriesSink& sink) {
    while (!bytes.empty()) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), shape_.step - filled_));
        const auto piece = bytes.first(take);
        std::uint32_t(&counts)[256] = Current().counts;
        if (take < kDirectCount) {
            for (const std::uint8_t b : piece) {
                ++counts[b];
            }
        } else {
            // The step's slot is the first table; the other three are added to it once the step is whole.
            AddByteCounts(piece, {{counts, side_[0], side_[1], side_[2]}});
            sided_ = true;
        }
        filled_ += take;
        position_ += take;
        bytes = bytes.subspan(take);
        if (filled_ == shape_.step) {
            CompleteStep(sink);
        }
    }
}

void EntropySeries::AddCounted(std::uint64_t size, const std::uint32_t (&counts)[256], SeriesSink& sink) {
    std::uint32_t(&current)[256] = Current().counts;
    for (int v = 0; v < 256; ++v) {
        current[v] += counts[v];
    }
    // The step's end is found by equality, so a size beyond ToStepEnd() would pass it unnoticed.
    filled_ += size;
    position_ += size;
    if (filled_ == shape_.step) {
        CompleteStep(sink);
    }
}

void EntropySeries::CompleteStep(SeriesSink& sink) {
    StepCounts& whole = Current();
    if (sided_) {
        FoldSides(whole.counts, side_);
        sided_ = false;
    }
    whole.offset = position_ - shape_.step;
    sink.OnStep(whole);
    const std::size_t next = current_ + 1 == ring_.size() ? 0 : current_ + 1;
    // The next slot holds the step that leaves the window now (once the window is full); it is cleared
    // after the slide and counts the next step.
    const bool leaving = steps_ + 1 >= ring_.size();
    // With a window of 1024 and a step of 256 the ring has five slots: the first four steps only
    // add, and the fifth pushes out slot 0.
    const SlidCounts slid = SlideWindow(window_, whole.counts, leaving ? ring_[next].counts : nullptr);
    distinct_ = slid.distinct;
    squares_ = slid.squares;
    std::fill(std::begin(ring_[next].counts), std::end(ring_[next].counts), 0U);
    current_ = next;
    ++steps_;
    filled_ = 0;
    if (steps_ + 1 >= ring_.size()) {
        const std::uint64_t offset = position_ - shape_.window;
        WindowSpread spread{offset, shape_.window, distinct_, squares_};
        // The ring and the counters have already advanced, so returning here skips only the
        // entropy work.
        if (sink.Settle(spread)) {
            return;
        }
        spread.unordered = terms_->cache.Unordered(window_);
        // A NaN sum is not offered to the sink; that window goes straight to its exact entropy.
        if (std::isnan(spread.unordered) || !sink.Settle(spread)) {
            sink.OnWindow({offset, terms_->cache.Entropy(window_)});
        }
    }
}

std::vector<SeriesWindow> EntropySeriesOf(ByteView block, SeriesShape shape) {
    struct Collect : SeriesSink {
        void OnWindow(const SeriesWindow& window) override { windows.push_back(window); }
        std::vector<SeriesWindow> windows;
    } collect;
    EntropySeries series(shape);
    series.Add(block.span(), collect);
    return collect.windows;
}

}  // namespace kestrel::stats
