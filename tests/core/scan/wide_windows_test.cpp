// The wide pass, its block maxima and the walk that the selection takes through a block, against each
// length's approximation formed from scratch.
#include "core/scan/internal/wide_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/core/exact_shapes.h"

namespace kestrel {
namespace {

// The shortest length given to the pass; the counts handed to it cover one byte less.
constexpr std::uint32_t kFirstWide = 65536;

// A(w) from the counts of the window itself, not carried from shorter ones.
double FromScratch(const WideLogTable& table, const std::uint32_t (&counts)[256], std::uint32_t length) {
    // The terms are summed as 64-bit integers, so their order cannot change the result, and the
    // test can demand equal bits.
    std::int64_t sum = 0;
    for (const std::uint32_t count : counts) {
        sum += table.CLogC(count);
    }
    return table.Approximate(table.CLogC(length) - sum, length);
}

TEST(WideWindows, PassAndWalkGiveEachLengthTheApproximationOfItsCounts) {
    for (const exact::Shape shape : {exact::Shape::kMixed, exact::Shape::kText, exact::Shape::kZeros}) {
        // At offset 0 this leaves 41 lengths more than five whole blocks, so the lengths do not
        // end on a round number of blocks.
        const auto view = exact::MakeShape(shape, kFirstWide + 5 * WideWindows::kBlock + 40, 9);
        const WideLogTable table(static_cast<std::uint32_t>(view.size()));
        WideWindows wide(table);
        MovableWindow window(view);
        // The same wide and window objects serve all three offsets, so results left from one
        // offset must not show in the next.
        for (const std::uint64_t offset : {0u, 7u, 300u}) {
            const auto longest = static_cast<std::uint32_t>(view.size() - offset);
            std::uint32_t counts[256] = {};
            for (std::uint32_t i = 0; i < kFirstWide - 1; ++i) {
                ++counts[view[offset + i]];
            }
            // Pass gets its own copy through a mutable array, while counts must still stand at
            // 65535 bytes when the expected values are formed below.
            std::uint32_t carried[256];
            std::copy(std::begin(counts), std::end(counts), std::begin(carried));
            const double most =
                wide.Pass(std::span(view).subspan(offset, longest), kFirstWide, longest, carried);

            // Indexed by the length itself, hence one entry more than the longest.
            std::vector<double> expected(std::size_t{longest} + 1);
            for (std::uint32_t w = kFirstWide; w <= longest; ++w) {
                ++counts[view[offset + w - 1]];
                expected[w] = FromScratch(table, counts, w);
            }
            double highest = -std::numeric_limits<double>::infinity();
            // Runs on across the blocks, so a length that is skipped, repeated or out of order
            // fails; the check after the loop catches a walk that stops early.
            std::uint32_t next = kFirstWide;
            for (std::uint32_t block = 0; block < wide.blocks(); ++block) {
                double blockHighest = -std::numeric_limits<double>::infinity();
                wide.Walk(block, offset, window, [&](std::uint32_t w, double a) {
                    ASSERT_EQ(w, next++);
                    // Comparing bits rather than values also tells 0.0 from -0.0.
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(expected[w]))
                        << w;
                    blockHighest = std::max(blockHighest, a);
                });
                EXPECT_EQ(wide.BlockMost(block), blockHighest) << block;
                highest = std::max(highest, blockHighest);
            }
            EXPECT_EQ(next, longest + 1);
            EXPECT_EQ(most, highest);
        }
    }
}

// Differences beyond 2^53, which windows of half a megabyte and more reach, convert as static_cast does.
TEST(WideWindows, BlockMaximaOfEveryKernelHaveTheBitsOfTheScalarExpression) {
    const WideLogTable table(1000);
    std::mt19937_64 random(3);
    // Three whole blocks and five differences more, so that a short last block needs a maximum
    // too.
    std::vector<std::int64_t> differences(3 * WideWindows::kBlock + 5);
    for (int round = 0; round < 50; ++round) {
        // Widths run from 20 to 61 bits. A double holds integers exactly up to 2^53, so the wider
        // rounds need rounding: round 34, for example, draws 54 bits.
        const int bits = 20 + round % 42;
        for (std::int64_t& d : differences) {
            // The shift keeps the top bits of the draw, at most 61 of them, so the value is never
            // negative as a signed integer.
            d = static_cast<std::int64_t>(random() >> (64 - bits));
        }
        // Difference i belongs to the window length first + i, which is how the expected values
        // below pair them.
        const std::uint32_t first = 65536 + static_cast<std::uint32_t>(random() % 5000000);
        std::vector<double> blockMost(4);
        const double most =
            WideBlockMaxima(differences.data(), first, static_cast<std::uint32_t>(differences.size()), table,
                            blockMost.data());
        double expectedMost = -std::numeric_limits<double>::infinity();
        for (std::size_t block = 0; block < blockMost.size(); ++block) {
            double expected = -std::numeric_limits<double>::infinity();
            // The minimum cuts the last block at its five differences.
            for (std::size_t i = block * WideWindows::kBlock;
                 i < std::min(differences.size(), (block + 1) * WideWindows::kBlock); ++i) {
                expected = std::max(expected,
                                    table.Approximate(differences[i], first + static_cast<std::uint32_t>(i)));
            }
            EXPECT_EQ(std::bit_cast<std::uint64_t>(blockMost[block]), std::bit_cast<std::uint64_t>(expected));
            expectedMost = std::max(expectedMost, expected);
        }
        // The returned value must be the highest over all four blocks, the short one included.
        EXPECT_EQ(most, expectedMost);
    }
}

}  // namespace
}  // namespace kestrel
