#include "core/cpu_features.h"

#include <cstdlib>
#include <string_view>

#include "core/avx2_kernel.h"

namespace kestrel {
namespace {

[[maybe_unused]] bool ScalarKernelsAsked() {
    const char* const kernels = std::getenv("KESTREL_KERNELS");
    return kernels != nullptr && std::string_view(kernels) == "scalar";
}

}  // namespace

bool HaveAvx2() {
#ifdef KESTREL_HAVE_AVX2_KERNEL
    // Read once: every scan of the process takes the same kernels.
    static const bool have =
        !ScalarKernelsAsked() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return have;
#else
    return false;
#endif
}

}  // namespace kestrel
