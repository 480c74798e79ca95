/*
 * Keeps one sum per window end while the windows' start moves on a byte at a time. Start and
 * Started load a full pass; each Advance takes the leaving byte out of the sums where they lie, so
 * an entry's end stays put and its length drops by one. Offsets must follow one another.
 */
#include "core/scan/internal/window_sums.h"

#include <algorithm>

#include "core/cpu_features.h"

namespace kestrel {

SlidingWindowSums::SlidingWindowSums(std::uint32_t maxWindow, std::uint32_t stepSize)
    : advances_(stepSize == 1 && HaveAvx2()) {
    if (advances_) {
        sums_.resize(2 * (std::size_t{maxWindow} + 1));
    }
}

double* SlidingWindowSums::Start(std::uint64_t offset, std::uint32_t longest) {
    valid_ = false;
    offset_ = offset;
    longest_ = longest;
    base_ = offset;
    return sums_.data();
}

void SlidingWindowSums::Started(const std::uint32_t (&counts)[256], std::int64_t sum) {
    std::copy(std::begin(counts), std::end(counts), std::begin(counts_));
    sum_ = sum;
    valid_ = true;
}

double SlidingWindowSums::Advance(std::span<const std::uint8_t> bytes, std::uint32_t longest,
                                  const WindowLogTable& table, double* blockMost) {
    const std::uint32_t previous = longest_;
    const std::uint64_t offset = offset_ + 1;
    // With maxWindow 4 there are 10 entries: at offset - base_ = 6 and longest 4, index 10 is past
    // the end, so entries 6..9 move to 0..3.
    if (offset - base_ + longest >= sums_.size()) {
        // The sums of ends offset .. offset + previous - 1 move to the front.
        const auto from = sums_.begin() + static_cast<std::ptrdiff_t>(offset - base_);
        std::copy(from, from + previous, sums_.begin());
        base_ = offset;
    }
    double* const sums = sums_.data() + (offset - base_);
    const std::uint8_t leaving = bytes[0];
    // Increment(k) is T(k + 1) - T(k), so a leaving byte lowers its count first: going from 3 to 2
    // takes off Increment(2).
    --counts_[leaving];
    sum_ -= table.Increment(counts_[leaving]);
    // When the longest window shrinks at the view's end, no byte enters and its sum is updated in
    // place.
    if (longest == previous) {
        const std::uint8_t entering = bytes[longest];
        sum_ += table.Increment(counts_[entering]);
        ++counts_[entering];
        sums[longest] = static_cast<double>(sum_);
    }
    offset_ = offset;
    longest_ = longest;
    return AdvanceWindowSums(bytes, sums, previous - 1, longest, table, blockMost);
}

}  // namespace kestrel
