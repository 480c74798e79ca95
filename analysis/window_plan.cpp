#include "analysis/window_plan.h"

#include <algorithm>

namespace kestrel::analysis {

std::uint64_t WindowPlan::Start(std::uint64_t index) const {
    const std::uint64_t regular = (size - window) / step + 1;
    return index < regular ? index * step : size - window;
}

std::uint64_t WindowPlan::FirstFrom(std::uint64_t offset) const {
    if (count == 0) {
        return 0;
    }
    const std::uint64_t regular = (size - window) / step + 1;
    const std::uint64_t first = offset / step + (offset % step != 0 ? 1 : 0);
    if (first < regular) {
        return first;
    }
    // Past the regular windows only the one flush with the end may start there.
    return count > regular && size - window >= offset ? regular : count;
}

WindowPlan WindowPlan::Part(std::uint64_t first, std::uint64_t end) const {
    // The regular windows of the part stay a whole number of steps from its first, and the one flush with
    // the file's end stays flush with the part's.
    const std::uint64_t start = Start(first);
    return {Start(end - 1) + window - start, window, step, end - first};
}

WindowPlan PlanWindows(std::uint64_t size, std::uint32_t window, std::uint32_t points) {
    WindowPlan plan;
    plan.size = size;
    if (size == 0) {
        return plan;
    }
    plan.window =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint32_t>(window, 1), size));
    const std::uint64_t span = size - plan.window;
    plan.step = std::clamp<std::uint64_t>(span / std::max<std::uint32_t>(points, 1), 1, plan.window);
    const std::uint64_t regular = span / plan.step + 1;
    const bool tail = (regular - 1) * plan.step != span;
    plan.count = regular + (tail ? 1 : 0);
    return plan;
}

}  // namespace kestrel::analysis
