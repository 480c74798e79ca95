/*
 * Holds ByteEntropy to exact results, first on inputs whose entropy is known, then bit for bit
 * against a slow reference and against pinned bit patterns. The reference catches a fast path that
 * rounds differently; the pinned values catch the case where both drift together, for instance
 * through a change of compiler flags. Most checks go through a small wrapper that takes a vector,
 * and the last test ties the overload for views to the same results.
 */
#include "core/byte_entropy.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace kestrel {
namespace {

double Entropy(const std::vector<std::uint8_t>& bytes) {
    return ByteEntropy(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

TEST(ByteEntropy, KnownValues) {
    // The data pointer of an empty vector may be null, so length 0 has to give 0.0 without a read.
    EXPECT_EQ(Entropy({}), 0.0);
    EXPECT_EQ(Entropy({7}), 0.0);
    EXPECT_EQ(Entropy({0, 1}), 1.0);
    EXPECT_EQ(Entropy({0, 1, 2, 3}), 2.0);
    // Shares of 3/4 and 1/4: 0.75 * 0.415037 + 0.25 * 2 = 0.811278.
    EXPECT_NEAR(Entropy({5, 5, 5, 9}), 0.811278, 1e-6);
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(Entropy(all), 8.0);
}

// The formula as written: terms in ascending byte order, (ln p * log2 e) * p subtracted from the running sum.
double Literal(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t counts[256] = {};
    for (auto b : bytes) {
        ++counts[b];
    }
    // volatile makes each intermediate a stored double. Otherwise the compiler could fuse the
    // multiplication with the subtraction, or keep extra precision, and the last bits would
    // change.
    const volatile double n = static_cast<double>(bytes.size());
    volatile double h = 0.0;
    for (int v = 0; v < 256; ++v) {
        const volatile double p = counts[v] / n;
        // Leaves out values that do not occur, whose logarithm would be minus infinity. For empty
        // input p is 0/0, a NaN, which fails the comparison too, so the result stays 0.0.
        if (p > 0.0) {
            const volatile double logTerm = std::log(p) * 1.4426950408889634;
            const volatile double term = logTerm * p;
            h = h - term;
        }
    }
    return h;
}

TEST(ByteEntropy, BitIdenticalToTheFormula) {
    // Pinned bits: a fused multiply-subtract would change these in their last place.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint64_t bits;
    };
    std::vector<std::uint8_t> text;
    for (const char c : std::string("The quick brown fox jumps over the lazy dog; 0123456789!")) {
        text.push_back(static_cast<std::uint8_t>(c));
    }
    std::vector<std::uint8_t> skewed;
    for (int i = 0; i < 1000; ++i) {
        // Squares modulo 37 take only 19 different values, and 0 comes about half as often as each
        // of the others, so the shares are uneven.
        skewed.push_back(static_cast<std::uint8_t>((i * i) % 37));
    }
    for (const auto& bytes : {text, skewed, std::vector<std::uint8_t>{5, 5, 5, 9}}) {
        // Comparing bit patterns allows no tolerance and even tells 0.0 from -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(Entropy(bytes)), std::bit_cast<std::uint64_t>(Literal(bytes)));
    }
    // Bits computed independently (IEEE double arithmetic without fusion).
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Entropy({5, 5, 5, 9})), 0x3FE9F5FD8A9063E3u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Entropy(text)), 0x4013DA1B18530856u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Entropy(skewed)), 0x4010F3203EE051B0u);
}

TEST(ByteEntropy, EmptyViewAndViewOverloadAgree) {
    const std::vector<std::uint8_t> bytes = {1, 2, 2, 3, 3, 3};
    EXPECT_EQ(ByteEntropy(ByteView(bytes.data(), bytes.size())), Entropy(bytes));
    EXPECT_EQ(ByteEntropy(ByteView()), 0.0);
}

}  // namespace
}  // namespace kestrel
