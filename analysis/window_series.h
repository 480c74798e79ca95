#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "analysis/window_plan.h"
#include "analysis/window_terms.h"
#include "core/movable_window.h"

namespace kestrel::analysis {

// The entropy series behind the curve, kept behind this one class so that another streaming series can
// take its place. It takes the file's bytes in order, in pieces of any size, into a buffer of about a
// mebibyte (never the whole file), and calls visit(index, entropy) for every window of the plan as its last
// byte arrives; each entropy is ByteEntropy's value for the window's bytes, bit for bit.
class WindowSeries {
  public:
    using Visit = std::function<void(std::uint64_t index, double entropy)>;
    WindowSeries(const WindowPlan& plan, Visit visit);

    // Copies the next bytes of the file in.
    void Feed(std::span<const std::uint8_t> bytes);
    // Or reads them in place: up to Space().size() bytes are read into Space(), then Commit says how many.
    std::span<std::uint8_t> Space();
    void Commit(std::size_t count);

    std::uint64_t received() const { return held_ + filled_; }
    bool Complete() const { return next_ == plan_.count; }

  private:
    void VisitCompleteWindows();
    // The entropy of the window at buffer offset local.
    double EntropyAt(std::size_t local);

    WindowPlan plan_;
    Visit visit_;
    // The buffer holds the file's bytes [held_, held_ + filled_). When it is full, the bytes from the next
    // window's start move to the front; starts only grow and the step is at most the window, so no byte is
    // needed twice and none is read again.
    std::vector<std::uint8_t> buffer_;
    std::uint64_t held_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t next_ = 0;  // the next window to visit
    WindowTerms terms_;
    std::optional<MovableWindow> counts_;  // for windows that overlap
    std::uint32_t fresh_[256] = {};        // for windows that do not
};

}  // namespace kestrel::analysis
