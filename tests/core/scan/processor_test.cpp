// What the scan asks of the processor: which kernels it may run, and how many processors it may use.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <string_view>

#include "core/cpu_features.h"
#include "core/scan/deep_scan.h"
#include "core/scan/internal/allowed_processors.h"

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

// A process pinned to some processors scans with as many threads as it may use, not one per processor of the
// machine.
TEST(AllowedProcessors, FollowTheAffinityMask) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(AllowedProcessors(), static_cast<unsigned>(CPU_COUNT(&original)));
    int first = 0;
    while (!CPU_ISSET(first, &original)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(AllowedProcessors(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

TEST(AllowedProcessors, AreAllTheThreadsOfAScanThatAsksForNoNumber) {
    EXPECT_EQ(DeepScanThreadCount(0), AllowedProcessors());
    EXPECT_EQ(DeepScanThreadCount(1), 1u);
    EXPECT_EQ(DeepScanThreadCount(40), 40u);
}

}  // namespace
}  // namespace kestrel
