#pragma once

#include <cstdint>

namespace kestrel {

// The deep scan keeps the highest approximation of each block of this many consecutive window lengths:
// blockMost[i] covers lengths kMaximaBlock * i .. kMaximaBlock * i + kMaximaBlock - 1. The full pass and the
// one-byte move write the blocks, the selection reads them.
inline constexpr std::uint32_t kMaximaBlock = 16;

}  // namespace kestrel
