#include "analysis/window_series.h"

#include <algorithm>
#include <cstring>

namespace kestrel::analysis {
namespace {
constexpr std::size_t kPiece = std::size_t{1} << 20;
}

WindowSeries::WindowSeries(const WindowPlan& plan, Visit visit)
    : plan_(plan),
      visit_(std::move(visit)),
      buffer_(plan.count == 0 ? 0 : kPiece + plan.window),
      terms_(plan.window) {
    counts_.emplace(std::span<const std::uint8_t>(buffer_));
}

std::span<std::uint8_t> WindowSeries::Space() {
    if (filled_ == buffer_.size() && !Complete()) {
        const std::uint64_t start = plan_.Start(next_);
        const std::size_t drop = static_cast<std::size_t>(start - held_);
        std::memmove(buffer_.data(), buffer_.data() + drop, filled_ - drop);
        filled_ -= drop;
        held_ = start;
        counts_.emplace(std::span<const std::uint8_t>(buffer_));
    }
    const std::uint64_t left = plan_.size - received();
    return std::span(buffer_).subspan(
        filled_, static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, left)));
}

void WindowSeries::Commit(std::size_t count) {
    filled_ += count;
    VisitCompleteWindows();
}

void WindowSeries::Feed(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::span<std::uint8_t> space = Space();
        if (space.empty()) {
            return;  // past the planned size: nothing more is measured
        }
        const std::size_t count = std::min(space.size(), bytes.size());
        std::memcpy(space.data(), bytes.data(), count);
        Commit(count);
        bytes = bytes.subspan(count);
    }
}

double WindowSeries::EntropyAt(std::size_t local) {
    if (plan_.step < plan_.window) {
        counts_->MoveTo(local, local + plan_.window);
        return terms_.Entropy(counts_->counts(), counts_->present());
    }
    // Windows that share no byte are counted afresh into one table: for windows of a few hundred bytes that
    // is cheaper than the measure's four tables. Eight bytes of one value (padding, zero fill) count at once,
    // so that a run does not chain its increments through one counter.
    std::fill(std::begin(fresh_), std::end(fresh_), 0u);
    std::uint64_t present[4] = {};
    const std::uint8_t* const bytes = buffer_.data() + local;
    const auto add = [&](std::uint8_t byte, std::uint32_t count) {
        fresh_[byte] += count;
        present[byte >> 6] |= std::uint64_t{1} << (byte & 63);
    };
    std::size_t i = 0;
    for (; plan_.window - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (word == (word & 0xFF) * 0x0101010101010101u) {
            add(static_cast<std::uint8_t>(word), 8);
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) {
            add(bytes[i + k], 1);
        }
    }
    for (; i < plan_.window; ++i) {
        add(bytes[i], 1);
    }
    return terms_.Entropy(fresh_, present);
}

void WindowSeries::VisitCompleteWindows() {
    for (; next_ < plan_.count; ++next_) {
        const std::uint64_t start = plan_.Start(next_);
        if (start + plan_.window > received()) {
            return;
        }
        const std::uint64_t local = start - held_;
        visit_(next_, EntropyAt(static_cast<std::size_t>(local)));
    }
}

}  // namespace kestrel::analysis
