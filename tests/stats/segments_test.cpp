#include "core/stats/segments.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "core/byte_entropy.h"
#include "core/stats/entropy_series.h"
#include "tests/stats/stats_fixtures.h"

namespace kestrel::stats {
namespace {

using testing::Bytes;

TEST(EntropySeries, ShapeFollowsTheBlockLength) {
    struct Case {
        std::uint64_t length, window, step;
    };
    // The 100-byte row gets a single window over the whole block, and the empty row gets 1/1, not
    // zeros. From 256 bytes on, each row's step is a quarter of its window.
    const Case cases[] = {{0, 1, 1},        {100, 100, 100},     {256, 256, 64},
                          {20000, 256, 64}, {200000, 2048, 512}, {1u << 30, 65536, 16384}};
    for (const Case& c : cases) {
        const SeriesShape shape = ChooseSeriesShape(c.length);
        EXPECT_EQ(shape.window, c.window) << c.length;
        EXPECT_EQ(shape.step, c.step) << c.length;
    }
    // Given shapes are made usable: a whole number of steps per window.
    EXPECT_EQ(UsableShape({1000, 300}).window, 1200u);
    // A step longer than the window raises the window to one full step; above, 1000 is rounded up
    // to four steps of 300.
    EXPECT_EQ(UsableShape({100, 300}).window, 300u);
    EXPECT_EQ(UsableShape({0, 0}).step, 1u);
}

// Every window's value is the measure's, whatever the shape and the pieces.
TEST(EntropySeries, EachWindowIsTheMeasureOfItsBytes) {
    const Bytes bytes =
        testing::Join({testing::CodeLike(7000), testing::RandomBytes(5000), testing::Text(3001)});
    const Bytes cuts = testing::RandomBytes(100, 11);
    for (const SeriesShape shape :
         {SeriesShape{256, 64}, SeriesShape{1000, 250}, SeriesShape{4096, 4096}, SeriesShape{17, 1}}) {
        // Within kestrel::stats, plain testing means the fixtures' namespace, so GoogleTest's own
        // needs the leading colons.
        SCOPED_TRACE(::testing::Message() << shape.window << "/" << shape.step);
        struct Collect : SeriesSink {
            void OnWindow(const SeriesWindow& w) override { windows.push_back(w); }
            std::vector<SeriesWindow> windows;
        } collect;
        EntropySeries series(shape);
        for (std::size_t at = 0, k = 0; at < bytes.size(); ++k) {
            // A piece can be 0 to 2295 bytes long (255 * 9), so it may be empty, lie within one
            // window or span several. An empty piece leaves the position unchanged, but k still
            // moves on to the next cut.
            const std::size_t take = std::min<std::size_t>(cuts[k % cuts.size()] * 9u, bytes.size() - at);
            series.Add(std::span(bytes).subspan(at, take), collect);
            at += take;
        }
        // Only full windows count: 15001 bytes at 4096/4096 give 10905 / 4096 + 1 = 3, and the
        // last 2713 bytes get no window.
        ASSERT_EQ(collect.windows.size(), (bytes.size() - shape.window) / shape.step + 1);
        for (std::size_t k = 0; k < collect.windows.size(); ++k) {
            const SeriesWindow& w = collect.windows[k];
            ASSERT_EQ(w.offset, k * shape.step);
            // Comparing bit patterns demands the identical double, with no allowance for rounding
            // drift.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(w.entropy),
                      std::bit_cast<std::uint64_t>(
                          ByteEntropy(bytes.data() + w.offset, static_cast<std::uint32_t>(shape.window))));
        }
        EXPECT_EQ(EntropySeriesOf(testing::View(bytes), shape).size(), collect.windows.size());
    }
}

// Code, then 64 KiB of random bytes, then padding: both edges found within one step, at any window length.
TEST(Segments, FindBothEdgesOfARandomStretch) {
    const std::size_t codeEnd = 50001;
    const std::size_t randomEnd = codeEnd + 65536;
    const Bytes bytes =
        testing::Join({testing::CodeLike(codeEnd), testing::RandomBytes(65536), testing::Repeated(40000, 0)});
    for (const SeriesShape shape : {SeriesShape{}, SeriesShape{256, 64}, SeriesShape{16384, 4096}}) {
        // FindSegments still receives the empty shape as it is; the choice is repeated here only
        // to give the tolerance below a real step.
        const SeriesShape used = shape.window == 0 ? ChooseSeriesShape(bytes.size()) : shape;
        SCOPED_TRACE(::testing::Message() << used.window << "/" << used.step);
        const std::vector<Segment> segments = FindSegments(testing::View(bytes), shape);
        ASSERT_EQ(segments.size(), 3u);
        EXPECT_EQ(segments[0].start, 0u);
        // Larger minus smaller gives the distance in unsigned arithmetic; a plain difference would
        // wrap to a huge number if the edge were found early.
        EXPECT_LE(std::max(segments[0].end, codeEnd) - std::min<std::uint64_t>(segments[0].end, codeEnd),
                  used.step);
        EXPECT_LE(std::max(segments[1].end, randomEnd) - std::min<std::uint64_t>(segments[1].end, randomEnd),
                  used.step);
        // Placed to the byte, nearly, by the split within a step either side.
        EXPECT_LE(std::max(segments[0].end, codeEnd) - std::min<std::uint64_t>(segments[0].end, codeEnd),
                  16u);
        EXPECT_LE(std::max(segments[1].end, randomEnd) - std::min<std::uint64_t>(segments[1].end, randomEnd),
                  16u);
        EXPECT_EQ(segments[1].start, segments[0].end);
        EXPECT_EQ(segments[2].start, segments[1].end);
        EXPECT_EQ(segments[2].end, bytes.size());
        EXPECT_EQ(segments[0].verdict, Verdict::kCode);
        EXPECT_EQ(segments[1].verdict, Verdict::kRandom);
        EXPECT_EQ(segments[2].verdict, Verdict::kPadding);
        // Each segment's entropy is the measure of its own bytes.
        for (const Segment& s : segments) {
            EXPECT_EQ(s.entropy,
                      ByteEntropy(bytes.data() + s.start, static_cast<std::uint32_t>(s.end - s.start)));
        }
    }
}

TEST(Segments, PiecesGiveTheSegmentsOfOneBlock) {
    const Bytes bytes =
        testing::Join({testing::Text(30000), testing::RandomBytes(40000), testing::CodeLike(30011)});
    const std::vector<Segment> whole = FindSegments(testing::View(bytes));
    ASSERT_EQ(whole.size(), 3u);
    // The finder takes its shape before the first byte, so it is given the one for the full
    // length; a shape chosen from a single 777-byte piece could differ and move the edges.
    SegmentFinder finder(ChooseSeriesShape(bytes.size()));
    for (std::size_t at = 0; at < bytes.size(); at += 777) {
        finder.Add(std::span(bytes).subspan(at, std::min<std::size_t>(777, bytes.size() - at)));
    }
    const std::vector<Segment> pieces = finder.Finish();
    ASSERT_EQ(pieces.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(pieces[i].start, whole[i].start);
        EXPECT_EQ(pieces[i].end, whole[i].end);
        EXPECT_EQ(pieces[i].entropy, whole[i].entropy);
        EXPECT_EQ(pieces[i].verdict, whole[i].verdict);
    }
}

// Without edges the block is one segment; a block shorter than a window too.
TEST(Segments, UniformBlocksStayWhole) {
    for (const Bytes& bytes : {testing::RandomBytes(300000), testing::CodeLike(100000), Bytes{1, 2, 3}}) {
        const std::vector<Segment> segments = FindSegments(testing::View(bytes));
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].end, bytes.size());
    }
    // An empty block gives no segments at all, not one of length zero.
    EXPECT_TRUE(FindSegments(ByteView()).empty());
}

// A block too short for two windows is one segment, which callers form from its counts without the series;
// at two windows the first block that can be cut is: padding then random bytes, the edge in the first step.
TEST(Segments, BlocksShorterThanTwoWindowsAreWhole) {
    bool cutAtTwoWindows = false;
    for (std::size_t length = 1; length <= 1400; length += length < 700 ? 1 : 37) {
        SCOPED_TRACE(length);
        const SeriesShape shape = ChooseSeriesShape(length);
        const std::size_t zeros = std::min<std::size_t>(length / 5, shape.step);
        for (const Bytes& bytes :
             {testing::Join({testing::Repeated(zeros, 0), testing::RandomBytes(length - zeros)}),
              testing::Join({testing::RandomBytes(length - zeros), testing::Repeated(zeros, 0)}),
              testing::CodeLike(length)}) {
            const std::vector<Segment> segments = FindSegments(testing::View(bytes));
            if (HoldsTwoWindows(length, shape)) {
                cutAtTwoWindows |= length == shape.window + shape.step && segments.size() > 1;
                continue;
            }
            WideCounts counts{};
            for (const std::uint8_t b : bytes) {
                ++counts[b];
            }
            const Segment whole = WholeSegment(length, counts);
            // Formed from the block's statistics (as the map has them), the same segment.
            const Segment fromStatistics = WholeSegment(StatisticsOf(testing::View(bytes)));
            EXPECT_EQ(fromStatistics.end, whole.end);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(fromStatistics.entropy),
                      std::bit_cast<std::uint64_t>(whole.entropy));
            EXPECT_EQ(fromStatistics.verdict, whole.verdict);
            ASSERT_EQ(segments.size(), 1u);
            EXPECT_EQ(segments[0].start, whole.start);
            EXPECT_EQ(segments[0].end, whole.end);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(segments[0].entropy),
                      std::bit_cast<std::uint64_t>(whole.entropy));
            EXPECT_EQ(segments[0].verdict, whole.verdict);
        }
    }
    EXPECT_TRUE(cutAtTwoWindows);
    // Given shapes are taken as the finder uses them.
    EXPECT_FALSE(HoldsTwoWindows(1199, {1000, 300}));
    EXPECT_TRUE(HoldsTwoWindows(1500, {1000, 300}));
}

// Blocks whose windows hover around both levels: short stretches of random bytes, random bytes of 60 to 130
// values (near the levels, with few distinct values), code, text and padding.
Bytes Hovering(std::uint64_t seed) {
    const Bytes lengths = testing::RandomBytes(80, seed);
    Bytes bytes;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::size_t n = 40 + std::size_t{lengths[i]} * (i % 3 == 0 ? 9 : 2);
        Bytes part = i % 5 == 0   ? testing::RandomBytes(n, seed + i)
                     : i % 5 == 1 ? testing::CodeLike(n, seed + i)
                     : i % 5 == 2 ? testing::Text(n)
                     : i % 5 == 3 ? testing::RandomBytes(2 * n, seed + i)
                                  : testing::Repeated(n / 8, static_cast<std::uint8_t>(i));
        if (i % 5 == 3) {
            for (std::uint8_t& b : part) {
                b = static_cast<std::uint8_t>(b % (60 + lengths[i] % 70));
            }
        }
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// A window's spread bounds its entropy: at most log2(distinct values), at least log2(n^2 / sum of squares).
TEST(EntropySeries, SpreadBoundsTheEntropy) {
    const Bytes bytes = Hovering(5);
    struct Check : SeriesSink {
        bool Settle(const WindowSpread& s) override {
            spread = s;
            return false;
        }
        void OnWindow(const SeriesWindow& w) override {
            ASSERT_EQ(w.offset, spread.offset);
            const double n = static_cast<double>(spread.length);
            EXPECT_LE(w.entropy, std::log2(static_cast<double>(spread.distinct)) + 1e-12);
            EXPECT_GE(w.entropy, std::log2(n * n / static_cast<double>(spread.squares)) - 1e-12);
            // Offered again with the unordered sum of its terms before it is formed.
            ASSERT_FALSE(std::isnan(spread.unordered));
            EXPECT_NEAR(spread.unordered, w.entropy, 1e-12);
            ++windows;
        }
        WindowSpread spread;
        std::size_t windows = 0;
    } check;
    EntropySeries series({256, 64});
    series.Add(std::span(bytes), check);
    EXPECT_EQ(check.windows, (bytes.size() - 256) / 64 + 1);
}

// Settling windows from their spread decides as their entropies do: the same segments, to the byte.
TEST(Segments, SettledWindowsCutWhereFormedOnesDo) {
    std::size_t cuts = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const Bytes bytes = Hovering(seed);
        for (const SeriesShape shape : {ChooseSeriesShape(bytes.size()), SeriesShape{256, 64},
                                        SeriesShape{1024, 128}, SeriesShape{300, 100}}) {
            SCOPED_TRACE(::testing::Message() << seed << ": " << shape.window << "/" << shape.step);
            SegmentFinder settled(shape, true);
            SegmentFinder formed(shape, false);
            settled.Add(std::span(bytes));
            formed.Add(std::span(bytes));
            const std::vector<Segment> a = settled.Finish();
            const std::vector<Segment> b = formed.Finish();
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].start, b[i].start);
                EXPECT_EQ(a[i].end, b[i].end);
                EXPECT_EQ(a[i].verdict, b[i].verdict);
            }
            cuts += a.size() - 1;
        }
    }
    EXPECT_GT(cuts, 100u);  // the blocks do cross the levels, many times
}

// A region streamed into its accumulator and finder at once, the finder's step counts taken from the
// accumulator's counts where its steps are long: the segments and statistics of adding the bytes to each.
TEST(Segments, RegionsCountedOnceGiveTheSameSegments) {
    const Bytes bytes =
        testing::Join({testing::RandomBytes(50000), testing::CodeLike(70001), testing::Repeated(30000, 0),
                       testing::RandomBytes(40000, 3), testing::Text(33333)});
    const Bytes cuts = testing::RandomBytes(200, 17);
    for (const SeriesShape shape :
         {SeriesShape{16384, 4096}, SeriesShape{8192, 8192}, SeriesShape{1024, 256}}) {
        SCOPED_TRACE(::testing::Message() << shape.window << "/" << shape.step);
        const std::vector<Segment> whole = FindSegments(testing::View(bytes), shape);
        StatisticsAccumulator accumulator;
        SegmentFinder finder(shape);
        for (std::size_t at = 0, k = 0; at < bytes.size(); ++k) {
            // Pieces of 0 to 39 bytes or up to 13 KiB, so that step ends fall inside and between them.
            const std::size_t size =
                k % 3 == 0 ? cuts[k % cuts.size()] % 40 : std::size_t{cuts[k % cuts.size()]} * 53;
            const std::size_t take = std::min(size, bytes.size() - at);
            AddToRegion(accumulator, &finder, std::span(bytes).subspan(at, take));
            at += take;
        }
        const std::vector<Segment> pieces = finder.Finish();
        ASSERT_EQ(pieces.size(), whole.size());
        EXPECT_GT(whole.size(), 3u);
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].start, whole[i].start);
            EXPECT_EQ(pieces[i].end, whole[i].end);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(pieces[i].entropy),
                      std::bit_cast<std::uint64_t>(whole[i].entropy));
            EXPECT_EQ(pieces[i].verdict, whole[i].verdict);
        }
        const BlockStatistics statistics = accumulator.Finish();
        const BlockStatistics one = StatisticsOf(testing::View(bytes));
        EXPECT_EQ(statistics.counts, one.counts);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*statistics.sequence->serialCorrelation),
                  std::bit_cast<std::uint64_t>(*one.sequence->serialCorrelation));
        EXPECT_EQ(statistics.sequence->coincidence, one.sequence->coincidence);
    }
}

}  // namespace
}  // namespace kestrel::stats
