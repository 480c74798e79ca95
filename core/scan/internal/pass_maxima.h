#pragma once

#include <cstdint>

#include "core/scan/internal/block_maxima.h"
#include "core/scan/internal/window_log_table.h"

namespace kestrel {

// The approximations A(w) = (T(w) - S(w)) * scale(w) of a full pass's integer sums, as block maxima:
// blockMost[i] is the highest A of the lengths first..last in block i (kMaximaBlock), for every block that
// holds one of them. Returns the highest of all, or -infinity when first > last. Four lengths per AVX2
// operation where the processor has it; every A has the bits of the scalar expression.
double PassBlockMaxima(const std::int64_t* sums, std::uint32_t first, std::uint32_t last,
                       const WindowLogTable& table, double* blockMost);

}  // namespace kestrel
