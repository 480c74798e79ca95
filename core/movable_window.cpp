/*
 * Keeps the byte counts of a window that moves over a buffer, either by stepping its edges or by
 * counting afresh.
 */
#include "core/movable_window.h"

#include "core/byte_counts.h"

namespace kestrel {
namespace {
std::uint64_t Distance(std::uint64_t a, std::uint64_t b) {
    return a < b ? b - a : a - b;
}
}  // namespace

void MovableWindow::Recount(std::uint64_t start, std::uint64_t end) {
    CountBytes(bytes_.subspan(start, end - start), counts_);
    for (std::uint64_t& word : present_) {
        word = 0;
    }
    for (unsigned v = 0; v < 256; ++v) {
        // One bit per value, 64 to a word: value 200 is bit 8 of word 3.
        present_[v >> 6] |= std::uint64_t{counts_[v] != 0} << (v & 63);
    }
    start_ = start;
    end_ = end;
}

void MovableWindow::MoveTo(std::uint64_t start, std::uint64_t end) {
    const bool overlaps = start < end_ && start_ < end;
    // Steps the edges only when that touches no more bytes than a recount: from 0..100 to 10..110
    // takes 20 steps against 100, while 60..160 would take 120 and is recounted.
    if (!overlaps || Distance(start, start_) + Distance(end, end_) > end - start) {
        Recount(start, end);
        return;
    }
    for (; start_ < start; ++start_) {
        Remove(bytes_[start_]);
    }
    for (; start_ > start; --start_) {
        Add(bytes_[start_ - 1]);
    }
    for (; end_ < end; ++end_) {
        Add(bytes_[end_]);
    }
    for (; end_ > end; --end_) {
        Remove(bytes_[end_ - 1]);
    }
}

}  // namespace kestrel
