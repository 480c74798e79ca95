#pragma once

#include <cstdint>

namespace kestrel {

// The scan reports through plain functions without context; what they reach is process-wide state.
using DeepResultCallback = void (*)(std::uint32_t address, std::uint32_t length, double entropy);
using DeepProgressCallback = void (*)(std::int32_t percent);

}  // namespace kestrel
