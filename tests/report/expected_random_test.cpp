// What random bytes read at a window length: exact for the shortest lengths, and the mean of the measure
// over many random windows for a common one.
#include <gtest/gtest.h>

#include <cmath>

#include "core/byte_entropy.h"
#include "report/expected_random.h"
#include "tests/sources/fixture_bytes.h"

namespace kestrel::testing {
namespace {

using report::ExpectedRandomEntropy;

TEST(ExpectedRandomEntropy, IsExactForBlocksOfUpToThreeBytes) {
    EXPECT_EQ(ExpectedRandomEntropy(0), 0.0);
    EXPECT_EQ(ExpectedRandomEntropy(1), 0.0);
    // Two bytes differ with probability 255/256, and then read 1 bit per byte.
    EXPECT_NEAR(ExpectedRandomEntropy(2), 255.0 / 256.0, 1e-12);
    // Three bytes: all differ (log2 3), or two are alike (0.918...), or all are alike (0).
    const double allDiffer = 255.0 * 254.0 / (256.0 * 256.0);
    const double twoAlike = 3.0 * 255.0 / (256.0 * 256.0);
    const double twoAlikeEntropy = -(2.0 / 3.0) * std::log2(2.0 / 3.0) - (1.0 / 3.0) * std::log2(1.0 / 3.0);
    EXPECT_NEAR(ExpectedRandomEntropy(3), allDiffer * std::log2(3.0) + twoAlike * twoAlikeEntropy, 1e-12);
}

TEST(ExpectedRandomEntropy, IsTheMeanOfTheMeasureOverRandomWindows) {
    const Bytes noise = Noise(256 * 20000, 17);
    double sum = 0.0;
    for (std::size_t at = 0; at < noise.size(); at += 256) {
        sum += ByteEntropy(noise.data() + at, 256);
    }
    const double mean = sum / 20000.0;
    EXPECT_NEAR(ExpectedRandomEntropy(256), mean, 0.005);
    EXPECT_NEAR(ExpectedRandomEntropy(256), 7.18, 0.01);
}

TEST(ExpectedRandomEntropy, MeetsTheExpansionOfTheBiasForLongBlocks) {
    // Below log2 256 by (K - 1) / 2n + (K^2 - 1) / 12n^2 nats for K = 256, to within n^-3.
    for (const std::uint32_t n : {1u << 16, 1u << 20, 1u << 26, UINT32_MAX}) {
        const double length = n;
        const double expansion =
            8.0 - (255.0 / (2.0 * length) + 65535.0 / (12.0 * length * length)) / std::log(2.0);
        EXPECT_NEAR(ExpectedRandomEntropy(n), expansion, 1e-8) << n;
        EXPECT_LT(ExpectedRandomEntropy(n), 8.0);
    }
}

}  // namespace
}  // namespace kestrel::testing
