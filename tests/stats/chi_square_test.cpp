#include "core/stats/chi_square.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrel::stats {
namespace {

// Upper critical values from published chi-square tables (degrees of freedom 1 to 100) and the quantiles of
// 255 degrees of freedom, the statistic of 256 byte counts.
TEST(ChiSquare, UpperTailAtPublishedQuantiles) {
    struct Case {
        double degrees;
        double statistic;
        double tail;
    };
    const Case cases[] = {
        {1, 3.841459, 0.05},   {1, 6.634897, 0.01},     {2, 5.991465, 0.05},     {10, 18.307038, 0.05},
        {10, 2.558212, 0.99},  {100, 124.342113, 0.05}, {100, 67.327563, 0.995}, {255, 293.2478, 0.05},
        {255, 310.4574, 0.01}, {255, 219.0252, 0.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " " << c.statistic);
        EXPECT_NEAR(ChiSquareUpperTail(c.statistic, c.degrees), c.tail, 2e-6);
    }
}

TEST(ChiSquare, ClosedFormsAndLimits) {
    // Two degrees of freedom: Q = e^(-x/2) exactly; one: Q = erfc(sqrt(x/2)).
    for (double x : {0.5, 3.0, 40.0, 700.0}) {
        EXPECT_NEAR(ChiSquareUpperTail(x, 2.0) / std::exp(-x / 2.0), 1.0, 1e-12) << x;
        EXPECT_NEAR(ChiSquareUpperTail(x, 1.0) / std::erfc(std::sqrt(x / 2.0)), 1.0, 1e-10) << x;
    }
    EXPECT_EQ(ChiSquareUpperTail(0.0, 255.0), 1.0);
    // Every byte of 4096 the same value: the statistic is 255 * 4096 and the tail vanishes, never negative.
    const double far = ChiSquareUpperTail(255.0 * 4096.0, 255.0);
    EXPECT_GE(far, 0.0);
    EXPECT_LT(far, 1e-300);
    // The median of 255 degrees of freedom lies just below 255 - 2/3.
    EXPECT_NEAR(ChiSquareUpperTail(254.3336, 255.0), 0.5, 1e-4);
    EXPECT_TRUE(std::isnan(RegularizedUpperGamma(0.0, 1.0)));
}

}  // namespace
}  // namespace kestrel::stats
