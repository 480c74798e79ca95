#pragma once

// Builds the entropy curve of a file (analysis.h's Curve) from its bytes in order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/window_plan.h"
#include "formats/pass_observer.h"

namespace kestrel::analysis {

// Reads the next bytes of a file into `into`; returns how many arrived, fewer only when the file failed or
// ended early.
using ReadNext = std::function<std::size_t(std::span<std::uint8_t> into)>;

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

    // For the pass in pieces, whose workers form the windows' entropies: where the windows lie, and their
    // entropies handed over in order from window `first` on (once this is called, bytes are ignored).
    const WindowPlan& plan() const;
    void AddWindows(std::uint64_t first, std::span<const double> entropies);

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
