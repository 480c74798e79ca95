#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "core/scan/internal/cpu_features.h"

namespace kestrel {
namespace {

// The suites registered a second time with KESTREL_KERNELS=scalar test the scalar paths only if the switch
// holds: otherwise they would run the vector kernels twice.
TEST(KernelSwitch, ScalarKernelsWhenTheEnvironmentAsksForThem) {
    const char* const kernels = std::getenv("KESTREL_KERNELS");
    if (kernels != nullptr && std::string_view(kernels) == "scalar") {
        EXPECT_FALSE(HaveAvx2());
    } else {
#if defined(__x86_64__) || defined(__i386__)
        EXPECT_EQ(HaveAvx2(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"));
#else
        EXPECT_FALSE(HaveAvx2());
#endif
    }
}

}  // namespace
}  // namespace kestrel
