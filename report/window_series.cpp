#include "report/window_series.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "core/length_term_cache.h"
#include "core/movable_window.h"

namespace kestrel::report {
namespace {
constexpr std::size_t kPiece = std::size_t{1} << 20;
}

bool VisitWindowEntropies(const WindowPlan& plan, const ReadNext& read,
                          const std::function<void(std::uint64_t index, double entropy)>& visit) {
    if (plan.count == 0) {
        return true;
    }
    // The buffer holds the file's bytes [held, held + filled); a window that runs past them moves the bytes
    // from its start to the front and reads on. Starts only grow and the step is at most the window, so
    // every byte is read once.
    std::vector<std::uint8_t> buffer(kPiece + plan.window);
    std::uint64_t held = 0;
    std::size_t filled = 0;
    LengthTermCache terms(plan.window);
    std::optional<MovableWindow> counts;
    for (std::uint64_t index = 0; index < plan.count; ++index) {
        const std::uint64_t start = plan.Start(index);
        if (start + plan.window > held + filled) {
            const std::size_t keep =
                static_cast<std::size_t>(std::min<std::uint64_t>(held + filled - start, filled));
            std::memmove(buffer.data(), buffer.data() + (filled - keep), keep);
            held = held + filled - keep;
            const std::uint64_t wanted =
                std::min<std::uint64_t>(buffer.size() - keep, plan.size - held - keep);
            const std::size_t got = read(std::span(buffer.data() + keep, static_cast<std::size_t>(wanted)));
            filled = keep + got;
            if (got != wanted) {
                return false;
            }
            counts.emplace(std::span<const std::uint8_t>(buffer.data(), filled));
        }
        const std::uint64_t local = start - held;
        counts->MoveTo(local, local + plan.window);
        visit(index, terms.Entropy(counts->counts()));
    }
    return true;
}

}  // namespace kestrel::report
