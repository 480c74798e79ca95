/*
 * Reduces the entropies of a file's windows to a bounded number of points, each keeping its
 * windows' least, mean and greatest value. Bytes pass through a window series that calls
 * State::Add for each window, or AddWindows hands over entropies already formed; both must come in
 * file order. Finish closes the last point and moves the curve out, so it is called once, at the
 * end.
 */
#include <algorithm>

#include "analysis/curve.h"
#include "analysis/window_plan.h"
#include "analysis/window_series.h"
#include "core/stats/random_entropy.h"
#include "formats/byte_source.h"

namespace kestrel::analysis {
namespace {

// Which pixel window `index` of `count` falls in, of `pixels`: an even share each, without overflow.
std::uint64_t PixelOf(std::uint64_t index, std::uint64_t count, std::uint64_t pixels) {
    // For 10 windows on 4 pixels, windows 0-2 fall in pixel 0, 3-4 in 1, 5-7 in 2 and 8-9 in 3.
    // The product is formed in 128 bits because it could pass 64.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(index) * pixels / count);
}

}  // namespace

// The reduction of the window series to pixels: each pixel's first window opens a point, and every window
// of the pixel widens its range and its least, greatest and summed entropy.
struct CurveBuilder::State {
    // Pixels are capped at the window count, so no pixel is left without a window. The series'
    // callback holds `this`, so a State must stay at one address.
    State(std::uint64_t size, const CurveOptions& options)
        : plan(PlanWindows(size, options.window, options.points)),
          pixels(std::min<std::uint64_t>(std::max<std::uint32_t>(options.points, 1), plan.count)),
          series(plan, [this](std::uint64_t index, double entropy) { Add(index, entropy); }) {
        curve.window = plan.window;
        curve.step = plan.step;
        curve.expectedRandom = stats::RandomEntropyOf(plan.window).mean;
        curve.points.reserve(static_cast<std::size_t>(pixels));
    }

    void Add(std::uint64_t index, double entropy) {
        const std::uint64_t start = plan.Start(index);
        const std::uint64_t at = PixelOf(index, plan.count, pixels);
        // The empty check is needed for the first window, whose pixel 0 equals the initial value
        // of `pixel`.
        if (curve.points.empty() || at != pixel) {
            // Must come before the push: it writes the mean into the last point, which is still
            // the previous pixel's.
            Close();
            pixel = at;
            curve.points.push_back({start, start, entropy, 0.0, entropy});
        }
        CurvePoint& point = curve.points.back();
        point.end = start + plan.window;
        point.min = std::min(point.min, entropy);
        point.max = std::max(point.max, entropy);
        sum += entropy;
        ++inPixel;
    }

    void Close() {
        // Also keeps back() from being called on an empty list, before the first window.
        if (inPixel != 0) {
            curve.points.back().mean = sum / static_cast<double>(inPixel);
        }
        inPixel = 0;
        sum = 0.0;
    }

    WindowPlan plan;
    std::uint64_t pixels;
    WindowSeries series;
    Curve curve;
    std::uint64_t pixel = 0;
    std::uint64_t inPixel = 0;
    double sum = 0.0;
    bool outOfOrder = false;
    bool fromWindows = false;
    std::uint64_t nextWindow = 0;  // when the windows are handed over
};

CurveBuilder::CurveBuilder(std::uint64_t size, const CurveOptions& options)
    : state_(std::make_unique<State>(size, options)) {}

CurveBuilder::~CurveBuilder() = default;

void CurveBuilder::Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (state_->fromWindows) {
        return;
    }
    // A gap or a repeat is remembered for good, and Finish then gives no curve.
    if (offset != state_->series.received()) {
        state_->outOfOrder = true;
        return;
    }
    state_->series.Feed(bytes);
}

const WindowPlan& CurveBuilder::plan() const {
    return state_->plan;
}

void CurveBuilder::AddWindows(std::uint64_t first, std::span<const double> entropies) {
    state_->fromWindows = true;
    // After 3 entropies from window 0, the next call must pass 3. A wrong `first` is noted but the
    // windows are still counted on; Finish refuses the result.
    state_->outOfOrder = state_->outOfOrder || first != state_->nextWindow;
    for (const double entropy : entropies) {
        state_->Add(state_->nextWindow++, entropy);
    }
}

CurveResult CurveBuilder::Finish() {
    const bool complete =
        state_->fromWindows ? state_->nextWindow == state_->plan.count : state_->series.Complete();
    if (state_->outOfOrder || !complete) {
        return {std::nullopt, "the file could not be read to its end"};
    }
    // No later window opens a point after the last one, so its mean is set here.
    state_->Close();
    return {std::move(state_->curve), {}};
}

CurveResult ComputeCurve(std::uint64_t size, const ReadNext& read, const CurveOptions& options) {
    CurveBuilder builder(size, options);
    WindowSeries& series = builder.state_->series;
    for (std::span<std::uint8_t> space = series.Space(); !space.empty(); space = series.Space()) {
        const std::size_t got = read(space);
        // A short read is committed before the loop stops, and Finish then decides whether the
        // windows are complete.
        series.Commit(got);
        if (got != space.size()) {
            break;
        }
    }
    return builder.Finish();
}

CurveResult ComputeFileCurve(const std::string& path, const CurveOptions& options) {
    const formats::OpenedSource opened = formats::OpenFileSource(path);
    if (opened.source == nullptr) {
        return {std::nullopt, "the file cannot be opened"};
    }
    std::uint64_t offset = 0;
    return ComputeCurve(
        opened.source->Size(),
        [&](std::span<std::uint8_t> into) {
            const std::size_t got = opened.source->ReadAt(offset, into);
            // Advances by what arrived, so each read starts where the last one ended.
            offset += got;
            return got;
        },
        options);
}

}  // namespace kestrel::analysis
