#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrel {

// For each byte from a base position on, how often its value occurred before it since the base: its prior
// count. With before()[v], how often v occurred from the base up to an offset, the count of a byte's value
// in the window from that offset up to the byte is one subtraction, prior - before()[value]. A pass over a
// window then reads its counts instead of incrementing a table of counters, whose loads wait on the stores
// of the same value a few bytes back.
//
// Each byte's prior count is found once, however many windows cover it. The base moves up to the offset
// whenever the counts move to the front of their buffer, so they stay below the buffer's length.
class PriorCounts {
  public:
    // For windows of up to maxWindow bytes.
    explicit PriorCounts(std::uint32_t maxWindow);

    // Makes the prior counts of the bytes offset .. end - 1 available, and before() those of base .. offset
    // - 1. end - offset is at most maxWindow. Moving forward by fewer bytes than the last window costs a look
    // at each byte passed; anything else starts again from offset.
    void Reach(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t end);

    // Entry i is the prior count of the byte at position + i, for positions Reach made available.
    const std::uint32_t* At(std::uint64_t position) const { return prior_.data() + (position - start_); }
    // How often each value occurred from the base up to the offset of the last Reach.
    const std::uint32_t* before() const { return before_; }
    // How many times value occurs in the window of the last Reach.
    std::uint32_t CountInWindow(std::uint8_t value) const { return seen_[value] - before_[value]; }

  private:
    void Restart(std::uint64_t offset);

    std::vector<std::uint32_t> prior_;  // the prior count of the byte at start_ + i
    std::uint64_t start_ = 0;
    std::uint64_t offset_ = 0;  // before_ counts the bytes base .. offset_ - 1
    std::uint64_t end_ = 0;     // seen_ counts the bytes base .. end_ - 1, prior_ holds start_ .. end_ - 1
    std::uint32_t before_[256] = {};
    std::uint32_t seen_[256] = {};
};

}  // namespace kestrel
