#include "core/stats/random_entropy.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "core/byte_entropy.h"

namespace kestrel::stats {
namespace {

// Threads that meet the same lengths at once, each in its own order, read the sums' bits, and so does a
// length past the cached range.
TEST(RandomEntropy, ThreadsShareTheCache) {
    constexpr std::uint64_t kLengths = 3000;
    std::vector<std::vector<RandomEntropy>> seen(6, std::vector<RandomEntropy>(kLengths + 1));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&seen, t] {
            for (std::uint64_t k = 0; k <= kLengths; ++k) {
                const std::uint64_t length = t % 2 == 0 ? k : kLengths - k;
                seen[t][length] = RandomEntropyOf(length);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::uint64_t length = 0; length <= kLengths; length += 7) {
        const RandomEntropy exact = ComputeRandomEntropy(length, CovarianceSum::kCheapest);
        for (const auto& one : seen) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(one[length].mean),
                      std::bit_cast<std::uint64_t>(exact.mean))
                << length;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(one[length].sd), std::bit_cast<std::uint64_t>(exact.sd))
                << length;
        }
    }
    const RandomEntropy beyond = RandomEntropyOf(100000);
    EXPECT_EQ(beyond.mean, AsymptoticRandomEntropy(100000).mean);
    EXPECT_EQ(RandomEntropyOf(100000).sd, beyond.sd);
}

TEST(RandomEntropy, SmallLengthsInClosedForm) {
    EXPECT_EQ(RandomEntropyOf(0).mean, 0.0);
    EXPECT_EQ(RandomEntropyOf(1).mean, 0.0);
    EXPECT_EQ(RandomEntropyOf(1).sd, 0.0);
    // Two bytes: entropy 1 unless both are equal (probability 1/256), so mean 255/256 and variance p(1 - p).
    const RandomEntropy two = RandomEntropyOf(2);
    EXPECT_NEAR(two.mean, 255.0 / 256.0, 1e-14);
    EXPECT_NEAR(two.sd, std::sqrt(255.0 / 65536.0), 1e-12);
}

TEST(RandomEntropy, MatchesTheFiguresQuotedForWindowLengths) {
    EXPECT_NEAR(RandomEntropyOf(64).mean, 5.77, 0.005);
    EXPECT_NEAR(RandomEntropyOf(256).mean, 7.17, 0.005);
    EXPECT_NEAR(RandomEntropyOf(1024).mean, 7.81, 0.005);
    EXPECT_NEAR(RandomEntropyOf(4096).mean, 7.95, 0.006);
    EXPECT_NEAR(RandomEntropyOf(65536).mean, 7.997, 0.0005);
}

// Long blocks follow the chi-square limit: H ~ 8 - X / (2 n ln 2) with X of 255 degrees of freedom, so the
// mean lies 255 / (2 n ln 2) below 8 and the deviation is sqrt(510) / (2 n ln 2).
TEST(RandomEntropy, LongBlocksFollowTheChiSquareLimit) {
    for (std::uint64_t n : {std::uint64_t{1} << 20, std::uint64_t{1} << 26, std::uint64_t{1} << 33}) {
        SCOPED_TRACE(n);
        const RandomEntropy r = RandomEntropyOf(n);
        const double scale = 2.0 * static_cast<double>(n) * std::log(2.0);
        EXPECT_NEAR((8.0 - r.mean) * scale / 255.0, 1.0, 1e-3);
        EXPECT_NEAR(r.sd * scale / std::sqrt(510.0), 1.0, 1e-2);
    }
}

TEST(RandomEntropy, InterpolatedCovarianceAgreesWithTheExactSum) {
    for (std::uint64_t n : {300u, 4096u, 65536u, 1000003u}) {
        SCOPED_TRACE(n);
        const RandomEntropy exact = ComputeRandomEntropy(n, CovarianceSum::kExact);
        const RandomEntropy interpolated = ComputeRandomEntropy(n, CovarianceSum::kInterpolated);
        EXPECT_EQ(exact.mean, interpolated.mean);
        EXPECT_NEAR(interpolated.sd / exact.sd, 1.0, 1e-9);
    }
}

// Beyond 64 KiB the expansion stands in for the sums: within a few parts in a million of them.
TEST(RandomEntropy, AsymptoticFormsAgreeWithTheSumsBeyond64KiB) {
    for (std::uint64_t n : {std::uint64_t{65537}, std::uint64_t{1} << 18, std::uint64_t{3000001}}) {
        SCOPED_TRACE(n);
        const RandomEntropy exact = ComputeRandomEntropy(n, CovarianceSum::kInterpolated);
        const RandomEntropy asymptotic = AsymptoticRandomEntropy(n);
        EXPECT_NEAR((8.0 - asymptotic.mean) / (8.0 - exact.mean), 1.0, 1e-5);
        EXPECT_NEAR(asymptotic.sd / exact.sd, 1.0, 1e-5);
        EXPECT_EQ(RandomEntropyOf(n).mean, asymptotic.mean);
    }
    EXPECT_EQ(RandomEntropyOf(65536).sd, ComputeRandomEntropy(65536, CovarianceSum::kCheapest).sd);
}

// The exact mean and deviation against a simulation, within four of the simulation's standard errors.
TEST(RandomEntropy, AgreesWithMonteCarloEstimates) {
    std::mt19937_64 generator(20240515);
    for (std::uint32_t n : {16u, 64u, 256u, 4096u}) {
        SCOPED_TRACE(n);
        const int samples = n >= 4096 ? 4000 : 20000;
        std::vector<std::uint8_t> block(n);
        double sum = 0.0;
        double squares = 0.0;
        std::vector<double> values;
        for (int k = 0; k < samples; ++k) {
            for (auto& b : block) {
                b = static_cast<std::uint8_t>(generator());
            }
            const double h = ByteEntropy(block.data(), n);
            values.push_back(h);
            sum += h;
        }
        const double mean = sum / samples;
        double fourth = 0.0;
        for (double h : values) {
            squares += (h - mean) * (h - mean);
            fourth += std::pow(h - mean, 4);
        }
        const double variance = squares / (samples - 1);
        const double meanError = std::sqrt(variance / samples);
        // Standard error of the sample variance: sqrt((m4 - variance^2) / samples).
        const double varianceError = std::sqrt((fourth / samples - variance * variance) / samples);
        const RandomEntropy exact = RandomEntropyOf(n);
        EXPECT_NEAR(exact.mean, mean, 4.0 * meanError);
        EXPECT_NEAR(exact.sd * exact.sd, variance, 4.0 * varianceError);
    }
}

}  // namespace
}  // namespace kestrel::stats
