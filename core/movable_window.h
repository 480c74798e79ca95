#pragma once

#include <cstdint>
#include <span>

namespace kestrel {

// The exact byte counts of a window [start, end) of some bytes, kept while the window moves: a move costs
// the bytes that enter and leave it, or one recount when that is cheaper. Also keeps which values occur, so
// that a measure can visit only those.
class MovableWindow {
  public:
    explicit MovableWindow(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // Requires start <= end <= the number of bytes.
    void MoveTo(std::uint64_t start, std::uint64_t end);

    const std::uint32_t (&counts() const)[256] { return counts_; }
    // Bit v % 64 of word v / 64 is set when value v occurs in the window.
    const std::uint64_t (&present() const)[4] { return present_; }

  private:
    void Add(std::uint8_t value) {
        ++counts_[value];
        present_[value >> 6] |= std::uint64_t{1} << (value & 63);
    }
    void Remove(std::uint8_t value) {
        --counts_[value];
        present_[value >> 6] &= ~(std::uint64_t{counts_[value] == 0} << (value & 63));
    }
    void Recount(std::uint64_t start, std::uint64_t end);

    std::span<const std::uint8_t> bytes_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    std::uint32_t counts_[256] = {};
    std::uint64_t present_[4] = {};
};

}  // namespace kestrel
