#include "analysis/window_plan.h"

#include <algorithm>

namespace kestrel::analysis {

std::uint64_t WindowPlan::Start(std::uint64_t index) const {
    const std::uint64_t regular = (size - window) / step + 1;
    return index < regular ? index * step : size - window;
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
