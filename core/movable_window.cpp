#include "core/movable_window.h"

#include "core/byte_counts.h"

namespace kestrel {
namespace {
std::uint64_t Distance(std::uint64_t a, std::uint64_t b) {
    return a < b ? b - a : a - b;
}
}  // namespace

void MovableWindow::MoveTo(std::uint64_t start, std::uint64_t end) {
    const bool overlaps = start < end_ && start_ < end;
    if (!overlaps || Distance(start, start_) + Distance(end, end_) > end - start) {
        CountBytes(bytes_.subspan(start, end - start), counts_);
        start_ = start;
        end_ = end;
        return;
    }
    for (; start_ < start; ++start_) {
        --counts_[bytes_[start_]];
    }
    for (; start_ > start; --start_) {
        ++counts_[bytes_[start_ - 1]];
    }
    for (; end_ < end; ++end_) {
        ++counts_[bytes_[end_]];
    }
    for (; end_ > end; --end_) {
        --counts_[bytes_[end_ - 1]];
    }
}

}  // namespace kestrel
