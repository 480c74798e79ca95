#pragma once

// The entropy curve of a file: its windows' entropies reduced to at most a number of points.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/pass_observer.h"

namespace kestrel::analysis {

// Reads the next bytes of a file into `into`; returns how many arrived, fewer only when the file failed or
// ended early.
using ReadNext = std::function<std::size_t(std::span<std::uint8_t> into)>;

struct CurveOptions {
    std::uint32_t window = 256;   // bytes per window, at least 1
    std::uint32_t points = 2048;  // the most points the curve is reduced to, at least 1
};

// The windows of one pixel of the curve: they start from `start` on, the last ends at `end` (exclusive), and
// their entropies range from min to max around mean.
struct CurvePoint {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    double min = 0.0;
    double mean = 0.0;
    double max = 0.0;
};

// The entropy of a file's windows, reduced to pixels that keep each pixel's least and greatest window, so
// that a window-wide spike shows however long the file is.
struct Curve {
    std::uint32_t window = 0;     // the window length used: the file's size when that is shorter
    std::uint64_t step = 0;       // bytes between window starts
    double expectedRandom = 0.0;  // what a window of random bytes reads on average
    std::vector<CurvePoint> points;
};

struct CurveResult {
    std::optional<Curve> curve;
    std::string error;  // why there is no curve
};

// Builds a file's curve from its bytes handed over in order, in pieces of any size, as the map's measuring
// pass hands them to its observer: the map and the curve then take one read of the file. Memory is a buffer
// of about a mebibyte and the points; time is about one pass over the bytes.
class CurveBuilder final : public formats::PassObserver {
  public:
    CurveBuilder(std::uint64_t size, const CurveOptions& options = {});
    ~CurveBuilder() override;
    CurveBuilder(const CurveBuilder&) = delete;
    CurveBuilder& operator=(const CurveBuilder&) = delete;

    void Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    // The curve once all `size` bytes have arrived, else why not.
    CurveResult Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
    friend CurveResult ComputeCurve(std::uint64_t size, const ReadNext& read, const CurveOptions& options);
};

// The curve of `size` bytes read in order through `read` into the builder's buffer, never all at once.
CurveResult ComputeCurve(std::uint64_t size, const ReadNext& read, const CurveOptions& options = {});
// The curve of a regular file.
CurveResult ComputeFileCurve(const std::string& path, const CurveOptions& options = {});

}  // namespace kestrel::analysis
