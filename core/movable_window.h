#pragma once

#include <cstdint>
#include <span>

#include "core/window_log_table.h"

namespace kestrel {

// The exact byte counts of a window [start, end) of some bytes, kept while the window moves: a move costs
// the bytes that enter and leave it, or one recount when that is cheaper. Also keeps which values occur, so
// that a measure can visit only those, and the sum of the table's c log2 c over the counts. Windows are at
// most the table's longest.
class MovableWindow {
  public:
    MovableWindow(std::span<const std::uint8_t> bytes, const WindowLogTable& table)
        : bytes_(bytes), table_(table) {}

    // Requires start <= end <= the number of bytes.
    void MoveTo(std::uint64_t start, std::uint64_t end);
    // Takes in the byte at the end.
    void Grow() { Add(bytes_[end_++]); }

    const std::uint32_t (&counts() const)[256] { return counts_; }
    // Bit v % 64 of word v / 64 is set when value v occurs in the window.
    const std::uint64_t (&present() const)[4] { return present_; }
    // The sum over the values of WindowLogTable::CLogC of their counts.
    std::int64_t sum() const { return sum_; }

  private:
    void Add(std::uint8_t value) {
        sum_ += table_.Increment(counts_[value]);
        ++counts_[value];
        present_[value >> 6] |= std::uint64_t{1} << (value & 63);
    }
    void Remove(std::uint8_t value) {
        --counts_[value];
        sum_ -= table_.Increment(counts_[value]);
        present_[value >> 6] &= ~(std::uint64_t{counts_[value] == 0} << (value & 63));
    }
    void Recount(std::uint64_t start, std::uint64_t end);

    std::span<const std::uint8_t> bytes_;
    const WindowLogTable& table_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    std::uint32_t counts_[256] = {};
    std::uint64_t present_[4] = {};
    std::int64_t sum_ = 0;
};

}  // namespace kestrel
