/*
 * Checks range counting and range entropies against a direct count of the same bytes. One test
 * builds block-based counts at several block sizes and compares each range's 256 counters, then
 * the entropy made from them. The other hands whole lists of ranges to RangeEntropies and expects
 * one result per range, in list order. Both take ByteEntropy over the clipped view as the truth
 * and compare doubles bit for bit.
 */
#include "core/range_counts.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "core/byte_counts.h"
#include "core/byte_entropy.h"
#include "tests/core/exact_shapes.h"

namespace kestrel {
namespace {

using exact::MakeShape;
using exact::Shape;

// Ranges of every kind: empty, inside one block, across a boundary, ending exactly at one, the whole view.
std::vector<ByteRange> RandomRanges(std::uint64_t size, std::size_t count, unsigned seed) {
    std::mt19937_64 random(seed);
    // The size must be at least 1, or size - 1 wraps.
    std::vector<ByteRange> ranges = {{0, 0}, {0, size}, {size, 0}, {0, 1}, {size - 1, 1}};
    while (ranges.size() < count) {
        // The modulus is size + 1 so that a range can start or end exactly at the view's end.
        const std::uint64_t a = random() % (size + 1);
        const std::uint64_t b = random() % (size + 1);
        ranges.push_back({std::min(a, b), std::max(a, b) - std::min(a, b)});
    }
    return ranges;
}

// Comparing bits catches a difference in the last place, and tells 0.0 from -0.0, which == does
// not.
std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TEST(RangeCounts, GiveEveryRangesCountsAndByteEntropysBits) {
    // Block sizes from a few bytes (boundaries everywhere) to more than the view (one block).
    const std::vector<std::uint8_t> data = MakeShape(Shape::kMixed, 150'001, 7);
    const ByteView view(data.data(), data.size());
    // None of these divides 150'001, so the view ends inside a block: 61 leaves 2 bytes over.
    for (const std::size_t block :
         {std::size_t{61}, std::size_t{4096}, std::size_t{65536}, std::size_t{1} << 20}) {
        SCOPED_TRACE(block);
        const RangeCounts counts(view, block);
        for (const ByteRange& range : RandomRanges(data.size(), 300, static_cast<unsigned>(block))) {
            // Neither array is initialised, so both counting calls must set all 256 entries,
            // including those of absent values.
            std::uint32_t fast[256];
            std::uint32_t plain[256];
            counts.Count(range, fast);
            const ByteView part = view.Clip(range.offset, range.length);
            CountBytes(part.span(), plain);
            ASSERT_TRUE(std::equal(fast, fast + 256, plain)) << range.offset << "+" << range.length;
            // range.length can stand for the clipped length only because RandomRanges stays inside
            // the view.
            ASSERT_EQ(Bits(EntropyFromCounts(fast, static_cast<std::uint32_t>(range.length))),
                      Bits(ByteEntropy(part)));
        }
    }
}

TEST(RangeEntropies, MatchByteEntropyOfEachClippedRangeInOrder) {
    const std::vector<std::uint8_t> random = MakeShape(Shape::kRandom, 200'000, 3);
    const std::vector<std::uint8_t> text = MakeShape(Shape::kText, 70'000, 4);
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* data;
        std::vector<ByteRange> ranges;
    };
    // Many distinct ranges that each cover most of the view: measured through the counts.
    std::vector<ByteRange> overlapping;
    // The last range starts at 73'963 and has 94'053 bytes, so the subtraction never wraps and no
    // range needs clipping.
    for (std::uint64_t i = 0; i < 2000; ++i) {
        overlapping.push_back({i * 37, random.size() - i * 53});
    }
    // In the clipped case offset plus length can overflow: 5 + UINT64_MAX wraps to 4.
    const Case cases[] = {
        {"none", &random, {}},
        {"disjoint, measured directly", &random, {{0, 100}, {100, 5000}, {199'999, 1}}},
        {"equal ones", &random, std::vector<ByteRange>(500, ByteRange{10, 150'000})},
        {"cut by the view's end or past it",
         &text,
         {{69'000, 5000}, {70'000, 10}, {UINT64_MAX, UINT64_MAX}, {5, UINT64_MAX}}},
        {"overlapping", &random, overlapping},
        {"random", &text, RandomRanges(text.size(), 3000, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteView view(c.data->data(), c.data->size());
        const std::vector<double> entropies = RangeEntropies(view, c.ranges);
        // Stops the test before the loop could index past a short result.
        ASSERT_EQ(entropies.size(), c.ranges.size());
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            ASSERT_EQ(Bits(entropies[i]),
                      Bits(ByteEntropy(view.Clip(c.ranges[i].offset, c.ranges[i].length))))
                << "range " << i;
        }
    }
}

}  // namespace
}  // namespace kestrel
