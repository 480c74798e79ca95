#include "core/scan/internal/prior_counts.h"

#include <algorithm>

namespace kestrel {

PriorCounts::PriorCounts(std::uint32_t maxWindow)
    // Room for four windows: the counts move to the front, a window's worth, once per three windows' advance.
    : prior_(4 * (std::size_t{maxWindow} + 1)) {}

void PriorCounts::Restart(std::uint64_t offset) {
    start_ = offset;
    offset_ = offset;
    end_ = offset;
    std::fill(std::begin(before_), std::end(before_), 0u);
    std::fill(std::begin(seen_), std::end(seen_), 0u);
}

void PriorCounts::Reach(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t end) {
    if (offset < offset_ || offset > end_ || end < end_) {
        Restart(offset);
    }
    for (std::uint64_t position = offset_; position < offset; ++position) {
        ++before_[bytes[position]];
    }
    offset_ = offset;
    if (end - start_ > prior_.size()) {
        // The base moves up to offset: every count kept and every table entry loses what came before it.
        std::uint32_t* const prior = prior_.data();
        const std::uint64_t from = offset - start_;
        for (std::uint64_t i = 0; i < end_ - offset; ++i) {
            prior[i] = prior[from + i] - before_[bytes[offset + i]];
        }
        for (std::size_t value = 0; value < 256; ++value) {
            seen_[value] -= before_[value];
            before_[value] = 0;
        }
        start_ = offset;
    }
    std::uint32_t* const prior = prior_.data() + (end_ - start_);
    for (std::uint64_t i = 0; i < end - end_; ++i) {
        prior[i] = seen_[bytes[end_ + i]]++;
    }
    end_ = end;
}

}  // namespace kestrel
