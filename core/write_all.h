#pragma once

#include <cstdint>
#include <span>

namespace kestrel {

// Writes every byte to fd, resuming after signals; 0, or the errno of the first failed write. A write that
// stores nothing without an error would loop for ever: it counts as a full device (ENOSPC).
int WriteAll(int fd, std::span<const std::uint8_t> bytes);

}  // namespace kestrel
