#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/movable_window.h"
#include "core/scan/internal/wide_log_table.h"

namespace kestrel {

// The approximations of one offset's windows beyond the lengths WindowLogTable serves: lengths first..last,
// counted on from the counts of the window of first - 1 bytes, one byte per length. Nothing is kept per
// length: per block of kBlock lengths, the highest A and the difference T(w) - S(w) at the block's first
// length, from which the selection walks a block again to the bit (WindowScanner). Memory per scanner:
// 16 bytes per block and a 16 KiB segment of differences.
class WideWindows {
  public:
    static constexpr std::uint32_t kBlock = 256;
    // Lengths whose differences are formed before their approximations; a whole number of blocks.
    static constexpr std::uint32_t kSegment = 8 * kBlock;

    explicit WideWindows(const WideLogTable& table);

    const WideLogTable& table() const { return table_; }

    // bytes: the window of last bytes; counts: those of its first first - 1 bytes, moved on to all last.
    // Returns the highest A of lengths first..last.
    double Pass(std::span<const std::uint8_t> bytes, std::uint32_t first, std::uint32_t last,
                std::uint32_t (&counts)[256]);

    // The blocks of the last pass: block b holds lengths first + b * kBlock up to kBlock of them, to last.
    std::uint32_t first() const { return first_; }
    std::uint32_t last() const { return last_; }
    std::uint32_t blocks() const { return (last_ - first_) / kBlock + 1; }
    double BlockMost(std::uint32_t block) const { return blockMost_[block]; }

    // Walks the lengths of a block of the last pass in ascending order, with window moved to the bytes
    // [offset, offset + w) of its view: visit(w, A(w)) for each, with the bits of A the pass took. offset is
    // where the pass's bytes began in the window's view.
    template <typename Visit>
    void Walk(std::uint32_t block, std::uint64_t offset, MovableWindow& window, Visit visit) const {
        const std::int64_t* const cLogC = table_.cLogC();
        const auto bytes = window.bytes();
        std::uint32_t w = first_ + block * kBlock;
        const std::uint32_t end = w + std::min(kBlock - 1, last_ - w);
        std::int64_t difference = blockStart_[block];
        window.MoveTo(offset, offset + w);
        for (;; ++w) {
            visit(w, table_.Approximate(difference, w));
            if (w == end) {
                return;
            }
            // The byte that enters adds the term of its count as the pass took it.
            const std::uint32_t count = window.counts()[bytes[offset + w]];
            difference += (cLogC[w + 1] - cLogC[w]) - (cLogC[count + 1] - cLogC[count]);
            window.MoveTo(offset, offset + w + 1);
        }
    }

  private:
    const WideLogTable& table_;
    std::uint32_t first_ = 0;
    std::uint32_t last_ = 0;
    std::vector<double> blockMost_;
    std::vector<std::int64_t> blockStart_;
    std::vector<std::int64_t> segment_;
};

// The highest A of lengths first .. first + count - 1 from their differences T(w) - S(w), per block of
// WideWindows::kBlock lengths into blockMost (the last block may be shorter). Returns the highest of all.
// Four lengths per AVX2 operation where the processor has it, each A with the bits of the scalar expression.
double WideBlockMaxima(const std::int64_t* differences, std::uint32_t first, std::uint32_t count,
                       const WideLogTable& table, double* blockMost);

}  // namespace kestrel
