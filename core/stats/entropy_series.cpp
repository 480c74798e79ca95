#include "core/stats/entropy_series.h"

#include <algorithm>
#include <bit>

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
// Counting a piece byte by byte beats the measure's four-table counter below this size.
constexpr std::size_t kDirectCount = 512;

}  // namespace

SeriesShape ChooseSeriesShape(std::uint64_t length) {
    if (length < 256) {
        return {std::max<std::uint64_t>(length, 1), std::max<std::uint64_t>(length, 1)};
    }
    const std::uint64_t window = std::clamp<std::uint64_t>(std::bit_floor(length / 64), 256, 65536);
    return {window, window / 4};
}

SeriesShape UsableShape(SeriesShape shape) {
    const std::uint64_t step = std::clamp<std::uint64_t>(shape.step, 1, kLargestShape);
    const std::uint64_t window = std::clamp<std::uint64_t>(shape.window, step, kLargestShape);
    return {(window + step - 1) / step * step, step};
}

EntropySeries::EntropySeries(SeriesShape shape)
    : shape_(UsableShape(shape)),
      ring_(shape_.window / shape_.step),
      terms_(std::make_unique<Terms>(static_cast<std::uint32_t>(shape_.window))) {}

EntropySeries::~EntropySeries() = default;

void EntropySeries::Add(std::span<const std::uint8_t> bytes, SeriesSink& sink) {
    while (!bytes.empty()) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), shape_.step - filled_));
        const auto piece = bytes.first(take);
        if (take < kDirectCount) {
            for (const std::uint8_t b : piece) {
                ++current_.counts[b];
            }
        } else {
            std::uint32_t part[256];
            CountBytes(piece, part);
            for (int v = 0; v < 256; ++v) {
                current_.counts[v] += part[v];
            }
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
    for (int v = 0; v < 256; ++v) {
        current_.counts[v] += counts[v];
    }
    filled_ += size;
    position_ += size;
    if (filled_ == shape_.step) {
        CompleteStep(sink);
    }
}

void EntropySeries::CompleteStep(SeriesSink& sink) {
    current_.offset = position_ - shape_.step;
    sink.OnStep(current_);
    StepCounts& slot = ring_[static_cast<std::size_t>(steps_ % ring_.size())];
    // The slot holds the step that leaves the window now (when the ring is full).
    const bool leaving = steps_ >= ring_.size();
    const SlidCounts slid = SlideWindow(window_, current_.counts, leaving ? slot.counts : nullptr);
    distinct_ = slid.distinct;
    squares_ = slid.squares;
    slot = current_;
    ++steps_;
    current_ = StepCounts{};
    filled_ = 0;
    if (steps_ >= ring_.size()) {
        const std::uint64_t offset = position_ - shape_.window;
        if (!sink.Settle({offset, shape_.window, distinct_, squares_})) {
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
