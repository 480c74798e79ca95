#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::host {

// Which of many address ranges a read meets, without looking at the others: the ranges' pieces (two for a
// range that wraps past 0xFFFFFFFF) sorted by their first address, under a tree that keeps the furthest end
// below each node. A query costs O(log n) plus O(log n) per range it reports.
class SegmentIndex {
  public:
    // ranges[i] is [start, start + size) of the 32-bit address space, size below 2^32.
    struct Range {
        std::uint32_t start;
        std::uint64_t size;
    };
    explicit SegmentIndex(const std::vector<Range>& ranges);

    // The indices of the ranges that hold an address of [address, address + count), in ascending order.
    std::vector<std::size_t> Meeting(std::uint32_t address, std::uint64_t count) const;

  private:
    struct Piece {
        std::uint64_t first;
        std::uint64_t end;
        std::size_t range;
    };
    void Build(std::size_t node, std::size_t low, std::size_t high);
    void Collect(std::size_t node, std::size_t low, std::size_t high, std::uint64_t first, std::uint64_t end,
                 std::vector<std::size_t>& out) const;

    std::vector<Piece> pieces_;
    std::vector<std::uint64_t> furthest_;  // per node of the tree over pieces_, root 1, children 2k, 2k + 1
};

}  // namespace kestrel::host
