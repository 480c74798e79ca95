#include "plugin/host_block.h"

#include "plugin/host/host_kernel.h"

namespace kestrel {
namespace {
std::uint64_t g_limit = UINT64_MAX;
}

HostBlock::HostBlock(std::uint32_t address, std::uint32_t length) {
    if (length > g_limit) {
        return;
    }
    // calloc leaves the zeroing of large blocks to fresh pages, so a segment the host cannot read costs no
    // memory. One byte at least, so that an empty block still has a buffer.
    buffer_.reset(static_cast<std::uint8_t*>(std::calloc(length == 0 ? 1 : length, 1)));
    if (buffer_ == nullptr) {
        return;
    }
    length_ = length;
    complete_ = get_many_bytes(address, buffer_.get(), length);
}

ByteView HostBlock::bytes() const {
    return ByteView(buffer_.get(), length_);
}

std::uint64_t SetHostBlockLimitForTesting(std::uint64_t limit) {
    const std::uint64_t previous = g_limit;
    g_limit = limit;
    return previous;
}

}  // namespace kestrel
