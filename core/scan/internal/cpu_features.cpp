/*
 * Where the kernels are built in, asks the processor once and reuses the answer afterwards.
 */
#include "core/scan/internal/cpu_features.h"

#include "core/scan/internal/avx2_kernel.h"

namespace kestrel {

bool HaveAvx2() {
#ifdef KESTREL_HAVE_AVX2_KERNEL
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return have;
#else
    return false;
#endif
}

}  // namespace kestrel
