#pragma once

#include <cstdint>

namespace kestrel::analysis {

// Where the windows of a file's entropy series lie: at every step from offset 0, and one more flush with
// the end when the steps stop short of it, so that every byte lies in some window. A file shorter than the
// window is one window of the whole file; an empty file has none.
struct WindowPlan {
    std::uint64_t size = 0;
    std::uint32_t window = 0;  // bytes per window; the file's size when that is smaller
    std::uint64_t step = 0;    // 1 to window
    std::uint64_t count = 0;   // windows in all

    std::uint64_t Start(std::uint64_t index) const;
    // The first window that starts at offset or later (count when none does).
    std::uint64_t FirstFrom(std::uint64_t offset) const;
    // Windows [first, end) as a plan of their own, offsets from the first one's start: its windows lie where
    // these do, shifted (end > first).
    WindowPlan Part(std::uint64_t first, std::uint64_t end) const;
};

// Windows of the given length (at least 1) at a step chosen so that there are at least about `points`
// windows where the file allows, and never one past the window length: cost follows the file's size.
WindowPlan PlanWindows(std::uint64_t size, std::uint32_t window, std::uint32_t points);

}  // namespace kestrel::analysis
