#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace kestrel {

// Read buffers start on a cache line: the vector kernels' copies into one 16 bytes off a 32-byte boundary
// were measured four times slower.
inline constexpr std::align_val_t kBufferAlignment{64};

struct AlignedDelete {
    void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, kBufferAlignment); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t[], AlignedDelete>;

inline AlignedBuffer AllocateAlignedBuffer(std::size_t size) {
    return AlignedBuffer(static_cast<std::uint8_t*>(::operator new[](size, kBufferAlignment)));
}

}  // namespace kestrel
