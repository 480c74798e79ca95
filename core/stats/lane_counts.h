#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/wide_counts.h"

namespace kestrel::stats {

inline constexpr int kLanes = 4;

// The byte counts of a stream split by each byte's offset modulo 4 (its lane). Instruction sets of fixed
// width show in them (an opcode field at one offset of every word, and the byte order in which offset), and
// so does UTF-16 (its high bytes at every other offset). The four lanes together are the plain counts.
class LaneCounts {
  public:
    // Counts bytes that follow the ones counted so far.
    void Add(std::span<const std::uint8_t> bytes);
    // Appends the counts of the stream that followed this one, as if its bytes had been added here: the
    // other's lanes turn by this stream's length.
    void Merge(const LaneCounts& next);

    // For a pass that counts a piece itself: the tables to count it into (the piece's first byte belongs to
    // lane length() % 4), then Extend by the piece's length.
    std::array<WideCounts, kLanes>& tables() { return lanes_; }
    void Extend(std::uint64_t size) { length_ += size; }
    // The plain counts: the lanes added.
    WideCounts Counts() const;

    std::uint64_t length() const { return length_; }
    // lanes()[r]: the bytes at offsets r, r + 4, r + 8, ...
    const std::array<WideCounts, kLanes>& lanes() const { return lanes_; }

  private:
    std::array<WideCounts, kLanes> lanes_{};
    std::uint64_t length_ = 0;
};

}  // namespace kestrel::stats
