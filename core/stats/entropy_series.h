#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/byte_view.h"

namespace kestrel::stats {

// Windows of `window` bytes starting every `step` bytes: window k covers [k step, k step + window) of the
// block. The window is a whole number of steps.
struct SeriesShape {
    std::uint64_t window = 0;
    std::uint64_t step = 0;
};

// The shape for a block of that length: about 64 windows or more, each a power of two from 256 B to 64 KiB,
// moving a quarter window at a time; a block under 256 bytes is one window.
SeriesShape ChooseSeriesShape(std::uint64_t length);

// A shape the series can use: step at least 1 and at most the window, the window rounded up to a whole
// number of steps, both below 2^31.
SeriesShape UsableShape(SeriesShape shape);

struct SeriesWindow {
    std::uint64_t offset = 0;  // of the window's first byte, from the block's first byte
    double entropy = 0.0;      // ByteEntropy of the window's bytes, bit for bit
};

// The byte counts of one step of the block: [offset, offset + step).
struct StepCounts {
    std::uint64_t offset = 0;
    std::uint32_t counts[256] = {};
};

// What a window's counts say of its entropy without forming it: H <= log2(distinct), and H is at least the
// collision entropy log2(length^2 / squares), squares being the sum of the squared counts.
struct WindowSpread {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint32_t distinct = 0;
    std::uint64_t squares = 0;
    // When the spread left it open: the window's terms summed in another order, within 1e-12 of its
    // entropy; NaN before that.
    double unordered = NAN;
};

// Receives the series as it is formed.
class SeriesSink {
  public:
    virtual ~SeriesSink() = default;
    // A sink that only compares each window's entropy with a level may settle a window from its spread:
    // true when it did, and then OnWindow is not called for that window. A spread it leaves open is offered
    // again with its unordered sum.
    virtual bool Settle(const WindowSpread& /*spread*/) { return false; }
    virtual void OnWindow(const SeriesWindow& window) = 0;
    // Each whole step, before the window it completes (if any).
    virtual void OnStep(const StepCounts& /*step*/) {}
};

// The sliding-window entropy of a block streamed in pieces of any size, in one pass: each byte is counted
// once, into its step; a window's counts are the sum of its steps'. Memory: window / step tables of 256
// counters, and the measure's term cache.
class EntropySeries {
  public:
    explicit EntropySeries(SeriesShape shape);
    ~EntropySeries();
    EntropySeries(const EntropySeries&) = delete;
    EntropySeries& operator=(const EntropySeries&) = delete;

    const SeriesShape& shape() const { return shape_; }
    void Add(std::span<const std::uint8_t> bytes, SeriesSink& sink);
    // Adds `size` bytes whose counts the caller already has; they must not run past the current step's end.
    void AddCounted(std::uint64_t size, const std::uint32_t (&counts)[256], SeriesSink& sink);
    // The bytes left until the current step is whole.
    std::uint64_t ToStepEnd() const { return shape_.step - filled_; }

  private:
    void CompleteStep(SeriesSink& sink);
    StepCounts& Current() { return ring_[current_]; }

    struct Terms;
    SeriesShape shape_;
    std::uint64_t position_ = 0;  // bytes added so far
    // The last window / step whole steps and the step being filled, counted in its slot: the slot after it
    // (cyclically) holds the step that leaves the window when it is whole.
    std::vector<StepCounts> ring_;
    std::size_t current_ = 0;   // the slot of the step being filled
    std::uint64_t filled_ = 0;  // its bytes so far
    std::uint64_t steps_ = 0;   // whole steps so far
    // The current step's counts beside its slot's, four tables apart for speed; sided_ when any is not 0.
    std::uint32_t side_[3][256] = {};
    bool sided_ = false;
    std::uint32_t window_[256] = {};
    std::uint32_t distinct_ = 0;  // values with a count in window_
    std::uint64_t squares_ = 0;   // sum of window_'s squared counts
    std::unique_ptr<Terms> terms_;
};

// The whole series of an in-memory block.
std::vector<SeriesWindow> EntropySeriesOf(ByteView block, SeriesShape shape);

}  // namespace kestrel::stats
