// The curve: where its windows lie, that every value is the measure's own, that the reduction to pixels
// keeps a narrow spike, and that a file is read once, in bounded pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <nlohmann/json.hpp>

#include "analysis/curve.h"
#include "analysis/window_plan.h"
#include "core/byte_entropy.h"
#include "tests/sources/fixture_bytes.h"
#include "tests/sources/temp_dir.h"
#include "writers/html_report.h"

namespace kestrel::testing {
namespace {

using analysis::Curve;
using analysis::CurveOptions;
using analysis::PlanWindows;
using analysis::WindowPlan;

// Hands out the bytes in order, as a file would, and records the size of each read.
class MemoryReader {
  public:
    // The default end of SIZE_MAX never limits a read, so only a test that wants a file cut short
    // passes a second argument.
    explicit MemoryReader(const Bytes& data, std::size_t end = SIZE_MAX) : bytes(data), failAt(end) {}

    // Held by reference, so the caller's bytes must outlive the reader.
    const Bytes& bytes;
    std::size_t failAt;  // delivers nothing from this offset on
    std::size_t at = 0;
    // Sizes asked for, not delivered: a request running past the end is recorded in full.
    std::vector<std::size_t> reads;

    // The returned function captures this and moves the shared offset, so the reader must stay
    // alive and in place while it is used, and a second pass needs a new reader.
    analysis::ReadNext Reader() {
        return [this](std::span<std::uint8_t> into) {
            reads.push_back(into.size());
            // A read stops at the nearest of the data's end, failAt and the room given. Once the
            // offset has reached either end, every further call delivers 0 bytes, which is how the
            // caller learns that the file is over.
            const std::size_t end = std::min({bytes.size(), failAt, at + into.size()});
            const std::size_t n = end > at ? end - at : 0;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
            at += n;
            return n;
        };
    }
};

// A failed computation is recorded by a non-fatal check, since gtest's ASSERT macros cannot be
// used in a function that returns a value. The empty curve then stands in, so the caller never
// dereferences an empty optional.
Curve CurveOf(const Bytes& bytes, CurveOptions options) {
    MemoryReader reader(bytes);
    analysis::CurveResult result = analysis::ComputeCurve(bytes.size(), reader.Reader(), options);
    EXPECT_TRUE(result.curve) << result.error;
    return result.curve.value_or(Curve{});
}

TEST(WindowPlan, CoversEveryByteWithStepsNoLongerThanTheWindow) {
    struct Case {
        std::uint64_t size;
        std::uint32_t window;
        std::uint32_t points;
        std::uint32_t expectWindow;
        std::uint64_t expectStep;
        std::uint64_t expectCount;
    } const cases[] = {
        {0, 256, 2048, 0, 0, 0},                     // nothing to measure
        {100, 256, 2048, 100, 1, 1},                 // shorter than a window: one window of the whole file
        {256, 256, 2048, 256, 1, 1},                 // exactly one window
        {257, 256, 2048, 256, 1, 2},                 // one step of one byte
        {10000, 256, 100, 256, 97, 102},             // 9744 / 100 = 97: 101 steps, and a tail window
        {1 << 20, 256, 1024, 256, 256, 4096},        // long files step by the window: one pass
        {(1 << 20) + 3, 256, 1024, 256, 256, 4097},  // ... with a tail flush with the end
        {1000, 0, 0, 1, 1, 1000},                    // degenerate options count as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " window " << c.window);
        const WindowPlan plan = PlanWindows(c.size, c.window, c.points);
        EXPECT_EQ(plan.window, c.expectWindow);
        EXPECT_EQ(plan.step, c.expectStep);
        ASSERT_EQ(plan.count, c.expectCount);
        // With no windows, count - 1 below would wrap around.
        if (plan.count == 0) {
            continue;
        }
        EXPECT_EQ(plan.Start(0), 0u);
        // The last window ends flush with the file. For 10000 bytes the regular starts run to 9700
        // and the tail window starts at 9744, only 44 further on, which is why the loop below
        // accepts steps shorter than plan.step.
        EXPECT_EQ(plan.Start(plan.count - 1) + plan.window, c.size);
        for (std::uint64_t i = 1; i < plan.count; ++i) {
            ASSERT_GT(plan.Start(i), plan.Start(i - 1));
            ASSERT_LE(plan.Start(i) - plan.Start(i - 1), plan.step);
        }
    }
}

// Comparing bit patterns admits no rounding tolerance and tells 0.0 from -0.0, which == would not.
std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TEST(Curve, EveryPointIsTheMeasureOfItsWindowsBitForBit) {
    Bytes bytes = Noise(1 << 20, 3);
    PutBytes(bytes, 1000, Repeat(5000, 0x41));
    PutBytes(bytes, 300000, Ramp(60000, 16));
    PutBytes(bytes, 700000, Repeat(100000, 0));
    // Overlapping windows (kept counts) and windows side by side (counted afresh), one or several a pixel.
    const CurveOptions cases[] = {{.window = 200, .points = 5000},
                                  {.window = 256, .points = 2048},
                                  {.window = 4096, .points = 100},
                                  {.window = 100000, .points = 3000}};
    for (const CurveOptions& options : cases) {
        SCOPED_TRACE(::testing::Message() << "window " << options.window << ", points " << options.points);
        // The short head is what makes the 200-byte windows overlap: 2800 / 5000 rounds to 0, so
        // the step is 1 and there are 2801 windows. Over the full mebibyte the step would be 200,
        // side by side.
        const Bytes head(bytes.begin(), bytes.begin() + (options.window == 200 ? 3000 : bytes.size()));
        const Curve curve = CurveOf(head, options);
        const WindowPlan plan = PlanWindows(head.size(), options.window, options.points);
        std::size_t index = 0;
        for (const analysis::CurvePoint& point : curve.points) {
            // 8 bits is the most a byte can hold and 0 the least, so the first window replaces
            // both starting values or equals them.
            double least = 8.0, sum = 0.0, greatest = 0.0;
            std::uint64_t windows = 0;
            // Windows are assigned by where they end, because an overlapping window may start
            // inside the previous point's range. The index carries on from point to point, so no
            // window is counted twice, and the check after the loop shows that none is left over.
            for (; index < plan.count && plan.Start(index) + plan.window <= point.end; ++index, ++windows) {
                const double h = ByteEntropy(head.data() + plan.Start(index), plan.window);
                least = std::min(least, h);
                greatest = std::max(greatest, h);
                sum += h;
            }
            ASSERT_GT(windows, 0u);
            ASSERT_EQ(Bits(point.min), Bits(least)) << point.start;
            ASSERT_EQ(Bits(point.max), Bits(greatest)) << point.start;
            // The sum is taken in window order and divided once. Floating-point addition depends
            // on order, so a curve that averaged in another way could differ in the last bit and
            // fail here.
            ASSERT_EQ(Bits(point.mean), Bits(sum / static_cast<double>(windows))) << point.start;
        }
        EXPECT_EQ(index, plan.count);
    }
}

TEST(Curve, ItsRandomLineIsWhatRandomWindowsReadOnAverage) {
    const Bytes noise = Noise(256 * 20000, 17);
    const Curve curve = CurveOf(noise, {.window = 256, .points = 10000});
    ASSERT_EQ(curve.step, 256u);
    double sum = 0.0;
    for (const analysis::CurvePoint& point : curve.points) {
        // The plain mean of the points equals the mean of the windows only because the points hold
        // equally many: 20000 windows in 10000 points, two each.
        sum += point.mean;
    }
    EXPECT_NEAR(curve.expectedRandom, sum / static_cast<double>(curve.points.size()), 0.005);
    // Well below 8, because 256 random draws repeat some byte values and miss others.
    EXPECT_NEAR(curve.expectedRandom, 7.175, 0.001);
    EXPECT_EQ(CurveOf(Repeat(1, 7), {}).expectedRandom, 0.0);  // one byte reads 0 whatever it is
}

TEST(Curve, PixelsKeepTheirLeastAndGreatestWindowSoANarrowSpikeShows) {
    // 4 MiB of zeros with 256 random bytes off the window grid: 16384 windows into 64 pixels of 256 each.
    Bytes bytes = Repeat(4 << 20, 0);
    // 3000100 lies 36 bytes into window 11719, which gets 220 of the random bytes while window
    // 11720 gets the other 36. Both fall in pixel 45 (windows 11520 to 11775), so exactly one
    // pixel may show the spike.
    const std::uint64_t spike = 3'000'000 + 100;
    PutBytes(bytes, spike, Noise(256, 11));
    const Curve curve = CurveOf(bytes, {.window = 256, .points = 64});
    EXPECT_EQ(curve.step, 256u);
    ASSERT_EQ(curve.points.size(), 64u);
    int spiky = 0;
    for (const analysis::CurvePoint& point : curve.points) {
        if (point.start <= spike && spike < point.end) {
            ++spiky;
            // The spike lies across two windows; the worse of them still reads above 3 bits per byte.
            EXPECT_GT(point.max, 3.0);
            EXPECT_EQ(point.min, 0.0);
            // Two windows of at most 8 bits among 256 give at most 16 / 256 = 0.0625, so the mean
            // alone would hide the spike.
            EXPECT_LT(point.mean, 0.1);
        } else {
            EXPECT_EQ(point.max, 0.0) << point.start;
        }
    }
    EXPECT_EQ(spiky, 1);
    EXPECT_EQ(curve.points.front().start, 0u);
    EXPECT_EQ(curve.points.back().end, bytes.size());
}

TEST(Curve, ReadsTheFileOnceInOrderInPiecesOfAboutAMebibyte) {
    const Bytes bytes = Noise(9 << 20, 8);
    MemoryReader reader(bytes);
    const analysis::CurveResult result =
        analysis::ComputeCurve(bytes.size(), reader.Reader(), {.window = 4096});
    ASSERT_TRUE(result.curve);
    EXPECT_EQ(reader.at, bytes.size());
    std::size_t total = 0;
    for (const std::size_t read : reader.reads) {
        EXPECT_LE(read, (1u << 20) + 4096);
        total += read;
    }
    // Requests are summed, not deliveries, so this also fails if the last read asks for more than
    // remains or another read follows it.
    EXPECT_EQ(total, bytes.size());
    // Nine mebibytes need at least 2304 windows of 4096 bytes, so staying within 2048 points means
    // that some windows share one.
    EXPECT_LE(result.curve->points.size(), 2048u);
}

TEST(Curve, BytesHandedOverInPiecesOfAnySizeGiveTheSameCurve) {
    Bytes bytes = Noise(3 << 20, 21);
    PutBytes(bytes, 1 << 20, Repeat(1 << 19, 0));
    const CurveOptions options{.window = 1024, .points = 700};
    const nlohmann::json expected = writers::CurveJson(CurveOf(bytes, options));
    analysis::CurveBuilder builder(bytes.size(), options);
    // Sizes just below, at and above the 1024-byte window, and one above a mebibyte, put the piece
    // boundaries at many positions within a window. The list is cycled, and the last piece is cut
    // to what remains.
    const std::size_t pieces[] = {1, 7, 1023, 1024, 1025, (1 << 20) + 3, 65536};
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t count = std::min(pieces[i % std::size(pieces)], bytes.size() - at);
        builder.Bytes(at, std::span(bytes).subspan(at, count));
        at += count;
    }
    const analysis::CurveResult result = builder.Finish();
    ASSERT_TRUE(result.curve) << result.error;
    EXPECT_EQ(writers::CurveJson(*result.curve), expected);

    // Bytes that skip ahead, or stop short, make no curve.
    analysis::CurveBuilder skipping(bytes.size(), options);
    skipping.Bytes(0, std::span(bytes).first(100));
    // Bytes 100 to 199 are missing although the file's last byte does arrive, so the gap has to be
    // noticed from the offset.
    skipping.Bytes(200, std::span(bytes).subspan(200));
    EXPECT_FALSE(skipping.Finish().curve);
    analysis::CurveBuilder stopping(bytes.size(), options);
    stopping.Bytes(0, std::span(bytes).first(bytes.size() - 1));
    EXPECT_FALSE(stopping.Finish().curve);
}

TEST(Curve, AFileThatEndsEarlyIsAnErrorAndAnEmptyFileHasNoPoints) {
    const Bytes bytes = Noise(3 << 20, 2);
    // The curve is told 3 MiB but the reader dries up after 2 MiB, as when a file shrinks while it
    // is read.
    MemoryReader shrinking(bytes, 2 << 20);
    const analysis::CurveResult cut = analysis::ComputeCurve(bytes.size(), shrinking.Reader());
    EXPECT_FALSE(cut.curve);
    EXPECT_FALSE(cut.error.empty());

    const Bytes none;
    const Curve empty = CurveOf(none, {});
    EXPECT_TRUE(empty.points.empty());
    EXPECT_EQ(writers::CurveJson(empty)["start"].size(), 0u);
}

TEST(Curve, OfAFileIsTheCurveOfItsBytesAndAMissingFileIsAnError) {
    const TempDir dir;
    Bytes bytes = Noise(70000, 4);
    PutBytes(bytes, 20000, Repeat(30000, 0));
    const std::string path = dir.Write("file.bin", bytes);
    const analysis::CurveResult fromFile = analysis::ComputeFileCurve(path, {.window = 512, .points = 300});
    ASSERT_TRUE(fromFile.curve) << fromFile.error;
    const nlohmann::json json = writers::CurveJson(*fromFile.curve);
    EXPECT_EQ(json, writers::CurveJson(CurveOf(bytes, {.window = 512, .points = 300})));
    EXPECT_EQ(json["window"], 512);
    EXPECT_EQ(json["mean"].size(), json["start"].size());

    EXPECT_FALSE(analysis::ComputeFileCurve(dir.File("missing")).curve);
    // A directory exists, and on some systems can even be opened, so it is a different failure
    // from the missing path.
    EXPECT_FALSE(analysis::ComputeFileCurve(dir.path().string()).curve);
}

}  // namespace
}  // namespace kestrel::testing
