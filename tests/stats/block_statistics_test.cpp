/*
 * Checks the block statistics from several sides: against values worked out by hand, against the
 * same bytes streamed in other pieces or merged from parts, against portable versions of the
 * vector kernels, and against two outside programs. Bytes come from the generators in
 * stats_fixtures.h, pass through StatisticsOf or a StatisticsAccumulator, and the resulting
 * BlockStatistics is compared field by field. Splitting and merging must reproduce every compared
 * double to the bit, while the outside programs are mostly held to a tolerance. The outside
 * programs run through the shell on a temporary file, so those tests need python3 and ent.
 */
#include "core/stats/block_statistics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

#include "core/byte_entropy.h"
#include "core/stats/sequence_kernels.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "tests/stats/stats_fixtures.h"

namespace kestrel::stats {
namespace {

using testing::Bytes;
using testing::View;

// Sequences whose statistics follow by hand. One value: chi-square 255 n, and every group of six is the point
// (0x414141, 0x414141), inside the circle. 0..255 four times: S11 = 4 sum_{i<255} i (i + 1) (the wrap adds
// 255 * 0), no byte meets its own value within 32 places.
TEST(BlockStatistics, KnownSequences) {
    // The two optionals are empty where the statistic is undefined. A single repeated value has no
    // serial correlation because its denominator, n times the sum of squares minus the squared
    // sum, is 1200 * 1200 * 65^2 - (1200 * 65)^2 = 0.
    struct Case {
        const char* name;
        Bytes bytes;
        double entropy, chiSquare, chiSquareP, mean, minEntropy;
        int distinct;
        std::optional<double> pi, serialCorrelation;
        double coincidence;
    };
    // In the ascending block each value occurs 1024 / 256 = 4 times, exactly as expected, so
    // chi-square is 0 and its p is 1. It holds 1024 / 6 = 170 whole groups, 121 of them inside the
    // circle. For the correlation, n S11 - S1^2 = 1024 * 22108160 - 130560^2 = 5592842240 and n S2
    // - S1^2 = 1024 * 22238720 - 130560^2 = 5726535680; both divided by 16 give the fraction
    // below.
    const Case cases[] = {
        {"one value", testing::Repeated(1200, 0x41), 0.0, 255.0 * 1200, 0.0, 65.0, 0.0, 1, 4.0, std::nullopt,
         1.0},
        {"ascending", testing::Ascending(1024), 8.0, 0.0, 1.0, 127.5, 8.0, 256, 4.0 * 121 / 170,
         349552640.0 / 357908480.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockStatistics s = StatisticsOf(View(c.bytes));
        EXPECT_EQ(s.entropy, c.entropy);
        EXPECT_EQ(s.chiSquare, c.chiSquare);
        EXPECT_EQ(s.chiSquareP, c.chiSquareP);
        EXPECT_EQ(s.mean, c.mean);
        EXPECT_EQ(s.minEntropy, c.minEntropy);
        EXPECT_FALSE(std::signbit(s.minEntropy));  // JSON would print -0.0
        EXPECT_EQ(s.distinct, c.distinct);
        ASSERT_TRUE(s.sequence.has_value());
        EXPECT_EQ(s.sequence->monteCarloPi, c.pi);
        // Asserted rather than expected, because the dereference below needs both sides to hold a
        // value.
        ASSERT_EQ(s.sequence->serialCorrelation.has_value(), c.serialCorrelation.has_value());
        if (c.serialCorrelation) {
            EXPECT_DOUBLE_EQ(*s.sequence->serialCorrelation, *c.serialCorrelation);
        }
        // One expected value serves every shift: a constant block matches at each of them, and the
        // ascending one repeats only after 256 places.
        for (double ic : s.sequence->coincidence) {
            EXPECT_EQ(ic, c.coincidence);
        }
    }
    const BlockStatistics one = StatisticsOf(View(testing::Repeated(1200, 0x41)));
    // All 200 groups fall inside the circle, so the estimate is 4 and the error about 27.3
    // percent.
    EXPECT_NEAR(*one.sequence->piErrorPercent, 100.0 * (4.0 - std::numbers::pi) / std::numbers::pi, 1e-12);
    EXPECT_EQ(one.mostCommon, 0x41);
    EXPECT_EQ(one.hexShare, 1.0);
    // The distance is expected entropy minus measured entropy, in standard deviations, so a block
    // with too little entropy comes out positive.
    EXPECT_GT(one.sdFromRandom, 100.0);
    // All values equally often lies above a random block's expected entropy: a negative distance.
    EXPECT_LT(StatisticsOf(View(testing::Ascending(1024))).sdFromRandom, -5.0);

    // A known pseudo-random stream lies within a few deviations of random on every statistic.
    const BlockStatistics random = StatisticsOf(View(testing::RandomBytes(1 << 16)));
    EXPECT_LT(std::fabs(random.sdFromRandom), 4.0);
    EXPECT_GT(random.chiSquareP, 0.001);
    // The mean of 65536 uniform bytes has a standard deviation of about 73.9 / 256 = 0.29, so this
    // bound allows about three and a half of them.
    EXPECT_NEAR(random.mean, 127.5, 1.0);
    EXPECT_LT(*random.sequence->piErrorPercent, 2.0);
    EXPECT_LT(std::fabs(*random.sequence->serialCorrelation), 0.02);
    // Index 0 is shift 1. Two independent uniform bytes are equal once in 256 times, and over
    // 65536 pairs that share varies by about 0.00024, a quarter of the tolerance.
    EXPECT_NEAR(random.sequence->coincidence[0], 1.0 / 256, 0.001);

    // Text: printable, mostly letters.
    const BlockStatistics text = StatisticsOf(View(testing::Text(4096)));
    EXPECT_EQ(text.textShare, 1.0);
    EXPECT_GT(text.base64Share, 0.75);
    EXPECT_LT(text.base64Share, 0.9);
    EXPECT_NEAR(text.entropy, 4.7, 0.2);
}

// Blocks too short for a statistic must give an empty optional or a plain number, not a division
// by zero. The sequence part is still present for an empty block; only the values inside it are
// missing.
TEST(BlockStatistics, EmptyAndTinyBlocks) {
    const BlockStatistics empty = StatisticsOf(ByteView());
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(empty.entropy, 0.0);
    EXPECT_EQ(empty.chiSquareP, 1.0);
    EXPECT_FALSE(empty.sequence->monteCarloPi.has_value());
    EXPECT_FALSE(empty.sequence->serialCorrelation.has_value());
    const BlockStatistics five = StatisticsOf(View({1, 2, 3, 4, 5}));
    // A Monte Carlo point takes six bytes, three for each coordinate, so five bytes make none.
    EXPECT_FALSE(five.sequence->monteCarloPi.has_value());
    EXPECT_EQ(five.sequence->coincidence[4], 0.0);  // no pair at shift 5
    EXPECT_EQ(five.sdFromRandom, (five.expectedRandomEntropy - five.entropy) / five.randomEntropySd);
}

// Compares representations, since == would take 0.0 and -0.0 for equal and would reject two
// identical NaNs.
void ExpectSameBits(double a, double b) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b));
}

// Two empty optionals count as the same. A failed ASSERT returns from this helper only, which is
// enough to keep the dereference from running on an empty side.
void ExpectSameBits(const std::optional<double>& a, const std::optional<double>& b) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
        ExpectSameBits(*a, *b);
    }
}

// Order-dependent values are where a wrong junction between pieces shows, so they are all compared
// here to the bit; the byte counts alone would be equal even if the carried tails were wrong.
void ExpectSame(const BlockStatistics& a, const BlockStatistics& b) {
    EXPECT_EQ(a.counts, b.counts);
    ExpectSameBits(a.entropy, b.entropy);
    ExpectSameBits(a.chiSquare, b.chiSquare);
    ExpectSameBits(a.sdFromRandom, b.sdFromRandom);
    ASSERT_TRUE(a.sequence && b.sequence);
    ExpectSameBits(a.sequence->monteCarloPi, b.sequence->monteCarloPi);
    ExpectSameBits(a.sequence->serialCorrelation, b.sequence->serialCorrelation);
    for (int s = 0; s < kCoincidenceShifts; ++s) {
        ExpectSameBits(a.sequence->coincidence[static_cast<std::size_t>(s)],
                       b.sequence->coincidence[static_cast<std::size_t>(s)]);
    }
    for (std::size_t order = 0; order < 2; ++order) {
        ExpectSameBits(a.sequence->utf16[order].highInScripts, b.sequence->utf16[order].highInScripts);
        ExpectSameBits(a.sequence->utf16[order].lowText, b.sequence->utf16[order].lowText);
    }
    // Requires an architecture reading on both sides for any length passed in, down to the
    // one-byte blocks of MergedPartsGiveTheSameBits.
    ASSERT_TRUE(a.sequence->architecture && b.sequence->architecture);
    EXPECT_EQ(a.sequence->architecture->architecture, b.sequence->architecture->architecture);
    ExpectSameBits(a.sequence->architecture->divergence, b.sequence->architecture->divergence);
}

// The stream carries its state across pieces: any split gives the bits of one piece.
TEST(BlockStatistics, AnySplitGivesTheSameBits) {
    // 8797 bytes in all, one more than a multiple of six, so the block ends inside an unfinished
    // Monte Carlo group.
    const Bytes bytes = testing::Join({testing::CodeLike(5000), testing::RandomBytes(3000),
                                       testing::Text(700), testing::Repeated(97, 0xCC)});
    const BlockStatistics whole = StatisticsOf(View(bytes));
    // Piece sizes are drawn from this table. Each trial starts ten entries further on, so the 40
    // trials begin at different places among the 400.
    const Bytes cuts = testing::RandomBytes(400, 99);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        StatisticsAccumulator pieces;
        std::size_t at = 0;
        for (std::size_t k = 0; at < bytes.size(); ++k) {
            // Pieces of 0 to 40 bytes, or up to 2 KiB, so that junctions fall inside and across the tails.
            const std::uint8_t pick = cuts[(static_cast<std::size_t>(trial) * 10 + k) % cuts.size()];
            // A pick of 100 gives 100 % 41 = 18 bytes on an even trial and 800 on an odd one. A
            // pick of 0 adds an empty piece, which must change nothing; the loop still advances
            // because k moves to the next pick.
            const std::size_t size = trial % 2 == 0 ? pick % 41 : std::size_t{pick} * 8;
            const std::size_t take = std::min(size, bytes.size() - at);
            pieces.Add(std::span(bytes).subspan(at, take));
            at += take;
        }
        ExpectSame(pieces.Finish(), whole);
    }
    // One byte at a time.
    StatisticsAccumulator bytewise;
    // Every junction is hit this way, and no single piece is long enough to fill a tail or a group
    // by itself.
    for (const std::uint8_t b : bytes) {
        bytewise.Add(std::span(&b, 1));
    }
    ExpectSame(bytewise.Finish(), whole);
}

// Parts of a block streamed apart and merged in block order, in any grouping, give the bits of one stream:
// parts of 0 to 40 bytes (junctions inside the 32-byte tails and the six-byte groups, parts inside one
// group) and of up to 2 KiB, each streamed in two pieces; and every split of short blocks into three.
TEST(BlockStatistics, MergedPartsGiveTheSameBits) {
    const Bytes bytes = testing::Join({testing::CodeLike(5000), testing::RandomBytes(3000),
                                       testing::Text(700), testing::Repeated(97, 0xCC)});
    // A fixed seed and plain remainders keep the splits the same on every run and standard
    // library. The lambda holds the generator by reference, so each call draws new splits.
    std::mt19937_64 random(2027);
    // The cuts must ascend and stay within the block, or end - at would wrap around. They are
    // taken by value because the block's end is appended, which also guarantees at least one part.
    const auto merged = [&random](std::span<const std::uint8_t> block, std::vector<std::size_t> cuts) {
        std::vector<StatisticsAccumulator> parts;
        std::size_t at = 0;
        cuts.push_back(block.size());
        for (const std::size_t end : cuts) {
            // A part is told its offset in the block because six-byte groups are counted from the
            // block's start: a part starting at 8 first has to finish the group 6..11, and its own
            // first whole group begins at 12.
            StatisticsAccumulator part(at);
            // The middle may equal either end, leaving one piece empty. The + 1 keeps the divisor
            // from being zero when the part itself is empty.
            const std::size_t middle = at + random() % (end - at + 1);
            part.Add(block.subspan(at, middle - at));
            part.Add(block.subspan(middle, end - middle));
            parts.push_back(part);
            at = end;
        }
        // Only neighbours are merged, the right one into the left, and the right one is then
        // erased. The list therefore stays in block order while the grouping is random.
        while (parts.size() > 1) {
            const std::size_t i = random() % (parts.size() - 1);
            parts[i].Merge(parts[i + 1]);
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
        return parts[0].Finish();
    };
    const BlockStatistics whole = StatisticsOf(View(bytes));
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0;;) {
            // A step of 0 repeats a cut and so produces an empty part.
            at += trial % 2 == 0 ? random() % 41 : random() % 2048;
            if (at >= bytes.size()) {
                break;
            }
            cuts.push_back(at);
        }
        ExpectSame(merged(bytes, cuts), whole);
    }
    for (std::size_t length = 1; length <= 80; ++length) {
        // Starts ten bytes before the code-like bytes give way to the random ones, so blocks
        // longer than ten hold both kinds.
        const auto block = std::span(bytes).subspan(4990, length);
        const BlockStatistics one = StatisticsOf(ByteView(block.data(), block.size()));
        // The steps are 1 for short blocks, so up to length 8 every pair of cuts is tried. At
        // length 80 they grow to 7 and 9 to bound the work. Starting b at a keeps the cuts
        // ascending and includes an empty middle part.
        for (std::size_t a = 0; a <= length; a += 1 + length / 12) {
            for (std::size_t b = a; b <= length; b += 1 + length / 9) {
                SCOPED_TRACE(::testing::Message() << length << ": " << a << ", " << b);
                ExpectSame(merged(block, {a, b}), one);
            }
        }
    }
}

// Lane counts of adjacent pieces merge into those of the whole, whatever the first piece's length modulo 4.
TEST(BlockStatistics, LaneCountsMergeExactly) {
    const Bytes bytes =
        testing::Join({testing::CodeLike(3001), testing::Text(517), testing::RandomBytes(70)});
    LaneCounts whole;
    whole.Add(std::span(bytes));
    // The cuts 0 to 3 cover each remainder modulo 4, and the first and last leave one side empty.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                  std::size_t{1001}, std::size_t{2050}, bytes.size()}) {
        SCOPED_TRACE(cut);
        LaneCounts left;
        LaneCounts right;
        left.Add(std::span(bytes).first(cut));
        // The right piece counts lanes from its own first byte, so Merge has to turn them by the
        // left length. After a cut at 1001 its lane 0 is lane 1 of the whole.
        right.Add(std::span(bytes).subspan(cut));
        left.Merge(right);
        EXPECT_EQ(left.length(), whole.length());
        EXPECT_EQ(left.lanes(), whole.lanes());
    }
}

// The vector kernels (where the processor has them) and the portable loops give the same sums, tails
// included.
TEST(BlockStatistics, SequenceKernelsAgree) {
    // Runs of one value that start, end and change value at and off the vectors' 32-byte boundaries.
    const Bytes all =
        testing::Join({testing::Repeated(100, 7), testing::Repeated(64, 8), testing::CodeLike(70000),
                       testing::Repeated(9000, 0xFF), testing::Repeated(33, 1), testing::Repeated(65, 2),
                       testing::Repeated(96, 2), testing::RandomBytes(333)});
    // 33 leaves a single byte after the first 32, 164 ends exactly where the second run does, and
    // the last two end at different places in the random tail.
    for (std::size_t size : {std::size_t{0}, std::size_t{33}, std::size_t{71}, std::size_t{164},
                             std::size_t{200}, all.size() - 5, all.size()}) {
        SCOPED_TRACE(size);
        const auto bytes = std::span(all).first(size);
        std::array<std::uint64_t, kCoincidenceShifts> fast{};
        std::array<std::uint64_t, kCoincidenceShifts> portable{};
        // The piece's first byte in lane 3: the kernel's tables turn into the stream's lanes.
        std::array<WideCounts, kLanes> lanes{};
        // Counting starts at byte 32; the bytes before it serve only as earlier partners for the
        // shifts. For the empty input that start lies past the end, and nothing may be counted.
        CountBytesAndCoincidences(bytes, 32, lanes, 3, fast);
        CountCoincidencesPortable(bytes, std::min<std::size_t>(32, size), portable);
        EXPECT_EQ(fast, portable);
        std::array<WideCounts, kLanes> expected{};
        // Byte 32 falls in lane (3 + 32) % 4 = 3 and byte 33 in lane 0.
        for (std::size_t i = 32; i < size; ++i) {
            ++expected[(3 + i) % kLanes][bytes[i]];
        }
        EXPECT_EQ(lanes, expected);
        EXPECT_EQ(NeighbourProducts(bytes), NeighbourProductsPortable(bytes));
        std::uint64_t points[2] = {};
        std::uint64_t inside[2] = {};
        CountMonteCarloPoints(bytes, points[0], inside[0]);
        CountMonteCarloPointsPortable(bytes, points[1], inside[1]);
        EXPECT_EQ(points[0], points[1]);
        EXPECT_EQ(inside[0], inside[1]);
    }
    // A window's counts slid by steps in and out, from empty to every value's count past 2^16.
    std::uint32_t fast[256] = {};
    std::uint32_t portable[256] = {};
    std::uint32_t entering[256] = {};
    std::uint32_t leaving[256] = {};
    for (std::size_t turn = 0; turn < 12; ++turn) {
        SCOPED_TRACE(turn);
        // What entered on one turn leaves on the next, so after each slide the window holds just
        // that turn's entering counts and no count can drop below zero. Every third turn enters
        // nothing and empties the window.
        for (std::size_t v = 0; v < 256; ++v) {
            leaving[v] = entering[v];
            entering[v] =
                turn % 3 == 0
                    ? 0
                    : static_cast<std::uint32_t>((v * 7919 + turn * 104729) % (v % 5 == 0 ? 3 : 90001));
        }
        // Both calls update their window in place. The null pointer on the first two turns means
        // nothing leaves, which agrees with leaving being all zero then.
        const SlidCounts a = SlideWindow(fast, entering, turn < 2 ? nullptr : leaving);
        const SlidCounts b = SlideWindowPortable(portable, entering, turn < 2 ? nullptr : leaving);
        EXPECT_EQ(a.distinct, b.distinct);
        EXPECT_EQ(a.squares, b.squares);
        EXPECT_TRUE(std::equal(std::begin(fast), std::end(fast), std::begin(portable)));
    }
}

// The 16-bit weighted sums give the 64-bit ones, at the largest total they take and the extreme weights.
TEST(BlockStatistics, WeightedSumsAreExact) {
    std::mt19937_64 random(32767);
    std::array<std::int16_t, 256> weights{};
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        WideCounts counts{};
        // 32767 is the largest int16_t and the largest total Narrow accepts, so even one value
        // holding the whole block still fits.
        const std::uint64_t total = trial % 2 == 0 ? 32767 : random() % 32768;
        for (std::uint64_t i = 0; i < total; ++i) {
            // Most of the block on a few values, so that single counts reach the top of the range.
            ++counts[trial % 3 == 0 ? random() % 4 : random() % 256];
        }
        for (std::int16_t& w : weights) {
            // With every weight at -32768 the sum is -32768 times the total, at most 1073709056 in
            // size, which fits 32 bits. Other trials draw weights from the full 16-bit range.
            w = trial % 4 == 1 ? std::int16_t{-32768} : static_cast<std::int16_t>(random());
        }
        std::int64_t wide = 0;
        for (std::size_t v = 0; v < 256; ++v) {
            wide += static_cast<std::int64_t>(counts[v]) * weights[v];
        }
        NarrowCounts narrow;
        ASSERT_TRUE(Narrow(counts, total, narrow));
        EXPECT_EQ(WeightedSum(narrow, weights.data()), wide);
        EXPECT_EQ(WeightedSumPortable(narrow, weights.data()), wide);
    }
    NarrowCounts narrow;
    // The counts here are all zero, so the refusal rests on the total that is passed in.
    EXPECT_FALSE(Narrow(WideCounts{}, 32768, narrow));
}

// Counts carry no order, so the sequence part must be absent, while whatever depends on counts
// alone matches the streamed result to the bit.
TEST(BlockStatistics, CountsAloneGiveTheCountStatistics) {
    const Bytes bytes = testing::CodeLike(10000);
    const BlockStatistics streamed = StatisticsOf(View(bytes));
    const BlockStatistics counted = StatisticsFromCounts(streamed.counts);
    EXPECT_FALSE(counted.sequence.has_value());
    ExpectSameBits(counted.entropy, ByteEntropy(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    ExpectSameBits(counted.entropy, streamed.entropy);
    ExpectSameBits(counted.chiSquareP, streamed.chiSquareP);
    ExpectSameBits(counted.minEntropy, streamed.minEntropy);
    EXPECT_EQ(counted.distinct, streamed.distinct);
}

// What an independent model of the definitions prints, by name.
std::map<std::string, std::string> ModelReading(const Bytes& bytes) {
    // The directory must outlive the command that reads the file; it is removed on return.
    const kestrel::testing::TempDir dir;
    const auto run = kestrel::testing::Shell(
        kestrel::testing::Quoted(KESTREL_PYTHON3) + " " +
        kestrel::testing::Quoted(std::string(KESTREL_STATS_TEST_DATA) + "/statistics_model.py") + " " +
        kestrel::testing::Quoted(dir.Write("bytes", bytes)));
    // ASSERT cannot be used in a function that returns a value, so a failed run is recorded here
    // and the caller checks for an empty map. Shell merges standard error into the output, so the
    // message shows why.
    EXPECT_TRUE(run.ok) << run.output;
    std::map<std::string, std::string> values;
    std::istringstream lines(run.output);
    std::string name;
    std::string value;
    while (lines >> name >> value) {
        values[name] = value;
    }
    return values;
}

// The model prints "none" where a statistic is undefined. The tolerance is absolute up to 1 and
// relative above it: a chi-square of 255 * 601 = 153255 may differ by about 1.5e-7.
void ExpectClose(const std::optional<double>& ours, const std::string& model) {
    if (model == "none") {
        EXPECT_FALSE(ours.has_value());
        return;
    }
    ASSERT_TRUE(ours.has_value());
    const double expected = std::stod(model);
    EXPECT_NEAR(*ours, expected, 1e-12 * std::max(1.0, std::fabs(expected)));
}

TEST(BlockStatistics, AgreeWithAnIndependentModel) {
    ASSERT_NE(std::string(KESTREL_PYTHON3), "") << "python3 was not found at configure time";
    // The constant block has no serial correlation, and the three-byte one has no Monte Carlo
    // point and no pairs at shifts of 3 or more, so the "none" readings are exercised too.
    for (const Bytes& bytes : {testing::RandomBytes(20000), testing::CodeLike(9001), testing::Text(3001),
                               testing::Repeated(601, 0), Bytes{9, 200, 31}}) {
        SCOPED_TRACE(bytes.size());
        const BlockStatistics s = StatisticsOf(View(bytes));
        auto model = ModelReading(bytes);
        ASSERT_FALSE(model.empty());
        // Entropy is held to the bit, so the model's text must carry enough digits to restore the
        // exact double. A name the model did not print reads as an empty string, on which stod
        // throws.
        ExpectSameBits(s.entropy, std::stod(model["entropy"]));
        ExpectClose(s.chiSquare, model["chi_square"]);
        ExpectClose(s.mean, model["mean"]);
        ExpectClose(s.minEntropy, model["min_entropy"]);
        EXPECT_EQ(std::to_string(s.distinct), model["distinct"]);
        ExpectClose(s.sequence->monteCarloPi, model["monte_carlo_pi"]);
        ExpectClose(s.sequence->piErrorPercent, model["pi_error_percent"]);
        ExpectClose(s.sequence->serialCorrelation, model["serial_correlation"]);
        for (int shift = 1; shift <= kCoincidenceShifts; ++shift) {
            ExpectClose(s.sequence->coincidence[static_cast<std::size_t>(shift - 1)],
                        model["coincidence_" + std::to_string(shift)]);
        }
    }
}

// Debian's `ent`, a classic randomness-test program, run as a peer on the same files.
TEST(BlockStatistics, AgreeWithEnt) {
    if (std::string(KESTREL_ENT).empty()) {
        GTEST_SKIP() << "ent was not found at configure time (Debian package ent)";
    }
    for (const Bytes& bytes : {testing::RandomBytes(100000), testing::CodeLike(30000), testing::Text(5000)}) {
        SCOPED_TRACE(bytes.size());
        const kestrel::testing::TempDir dir;
        const std::string file = dir.Write("bytes", bytes);
        // Terse output: a header line, then "1,bytes,entropy,chi-square,mean,pi,serial correlation".
        const auto terse = kestrel::testing::Shell(kestrel::testing::Quoted(KESTREL_ENT) + " -t " +
                                                   kestrel::testing::Quoted(file));
        ASSERT_TRUE(terse.ok);
        // Skips the line break and the "1," marker, so the first field is the byte count.
        const std::string row = terse.output.substr(terse.output.find("\n1,") + 3);
        std::vector<double> fields;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, ',');) {
            fields.push_back(std::stod(cell));
        }
        ASSERT_EQ(fields.size(), 6u);
        const BlockStatistics s = StatisticsOf(View(bytes));
        EXPECT_EQ(fields[0], static_cast<double>(bytes.size()));
        // Six printed decimals are off by at most half a unit in the last place, 5e-7. Chi-square
        // gets a tolerance that grows with its size.
        EXPECT_NEAR(s.entropy, fields[1], 5e-7);
        EXPECT_NEAR(s.chiSquare, fields[2], 5e-7 * std::max(1.0, fields[2]));
        EXPECT_NEAR(s.mean, fields[3], 5e-7);
        EXPECT_NEAR(*s.sequence->monteCarloPi, fields[4], 5e-7);
        EXPECT_NEAR(*s.sequence->serialCorrelation, fields[5], 5e-7);
        // The long report states how often random data would exceed the statistic, in percent.
        const auto report = kestrel::testing::Shell(kestrel::testing::Quoted(KESTREL_ENT) + " " +
                                                    kestrel::testing::Quoted(file));
        const auto at = report.output.find("would exceed this value ");
        ASSERT_NE(at, std::string::npos);
        // 24 is the length of the phrase searched for, so the text begins at the percentage.
        const std::string percent = report.output.substr(at + 24);
        // At the extremes ent prints a bound in words instead of a number, which stod could not
        // parse; there is then nothing to compare.
        if (percent.rfind("less than", 0) != 0 && percent.rfind("more than", 0) != 0) {
            EXPECT_NEAR(100.0 * s.chiSquareP, std::stod(percent), 0.5);
        }
    }
}

}  // namespace
}  // namespace kestrel::stats
