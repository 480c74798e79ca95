#pragma once

#include <cstdint>
#include <span>

namespace kestrel {

// The exact byte counts of a window [start, end) of some bytes, kept while the window moves: a move costs
// the bytes that enter and leave it, or one recount when that is cheaper.
class MovableWindow {
  public:
    explicit MovableWindow(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Requires start <= end <= the number of bytes.
    void MoveTo(std::uint64_t start, std::uint64_t end);
    const std::uint32_t (&counts() const)[256] { return counts_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    std::uint32_t counts_[256] = {};
};

}  // namespace kestrel
