/*
 * Checks the entropy graph from sampling to reading back: which offsets of a block are measured,
 * which colour an entropy gets, what lands on the canvas and what a pixel gives back. CanvasOnly
 * supplies a canvas without a real file behind it. Reading back goes through the global
 * g_entropyFile, so a test points it at its local source and resets it before that source is
 * destroyed. The switches for canvas creation are shared by the whole process too, and are put
 * back to their previous value after use.
 */
#include "core/graph_render.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/byte_entropy.h"
#include "core/canvas.h"
#include "core/entropy_file.h"
#include "tests/core/canvas_only.h"

namespace kestrel {
namespace {

using testing::CanvasOnly;

// Collects the offsets sampled for a canvas 600 columns wide, checking on the way that columns
// count up from 0 without gaps or repeats.
std::vector<std::uint32_t> Offsets(std::uint32_t length, std::uint32_t chunk, std::uint32_t step) {
    std::vector<std::uint32_t> offsets;
    ForEachGraphSample(length, chunk, step, 600, [&](std::uint32_t column, std::uint32_t offset) {
        EXPECT_EQ(column, offsets.size());
        offsets.push_back(offset);
    });
    return offsets;
}

TEST(GraphSampling, TableOfTheDefinition) {
    // Once a block is longer than the canvas, column c of these rows starts at c * length / 600,
    // rounded down. For length 1000, column 3 starts at 5 and column 590 at 983; column 591 would
    // start at 985, past the limit of 1000 - 16 = 984. A start exactly at the limit is not visited
    // either: length 100 with chunk 16 stops at 83, not 84.
    struct Row {
        std::uint32_t length, chunk, step;
        std::size_t columns;
        std::vector<std::uint32_t> firstOffsets;
        std::uint32_t lastOffset;
    };
    // clang-format off
    const Row rows[] = {
        {100, 16, 1, 84, {0, 1, 2}, 83},
        {600, 1, 1, 599, {0, 1, 2}, 598},
        {601, 1, 1, 600, {0, 1, 2}, 599},
        {1000, 16, 1, 591, {0, 1, 3, 5, 6}, 983},
        {6000, 1000, 1, 500, {0, 10, 20}, 4990},
        {65536, 256, 1, 598, {0, 109, 218, 327}, 65208},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        const auto offsets = Offsets(row.length, row.chunk, row.step);
        // Has to stop the test on a mismatch, since the lines below index into offsets and call
        // back() on it.
        ASSERT_EQ(offsets.size(), row.columns);
        for (std::size_t i = 0; i < row.firstOffsets.size(); ++i) {
            EXPECT_EQ(offsets[i], row.firstOffsets[i]);
        }
        EXPECT_EQ(offsets.back(), row.lastOffset);
        EXPECT_LE(offsets.back() + row.chunk, row.length);
    }
}

TEST(GraphSampling, OutsideTheGuaranteesNothingIsVisited) {
    EXPECT_TRUE(Offsets(100, 0, 1).empty());
    // Unsigned length - chunk would wrap to a huge value here, so the size has to be compared
    // first.
    EXPECT_TRUE(Offsets(100, 101, 1).empty());
    // A step of zero would never move forward.
    EXPECT_TRUE(Offsets(100, 16, 0).empty());
    // The only start that fits is 0, which equals length - chunk and is therefore left out.
    EXPECT_TRUE(Offsets(100, 100, 1).empty());
    // Huge steps still stop within the canvas.
    EXPECT_LE(Offsets(0xFFFFFFFFu, 1, 0xFFFFFFFEu).size(), 600u);
}

TEST(ColumnColour, TableOfTheDefinition) {
    struct Row {
        double entropy;
        int green, red;
    };
    // Green is entropy * 255 / 8 rounded down: 4.0 gives 127.5, so 127. Red is 0 just below 5.0,
    // then a growing share of green: 159 / 4 = 39 at 5.0, 191 / 3 = 63 at 6.0 and 223 / 2 = 111 at
    // 7.0.
    const Row rows[] = {{0.0, 0, 0},    {4.0, 127, 0},   {4.999999, 159, 0}, {5.0, 159, 39},
                        {6.0, 191, 63}, {7.0, 223, 111}, {7.5, 239, 119},    {8.0, 255, 127}};
    for (const Row& row : rows) {
        const ColumnColour colour = ColourForEntropy(row.entropy);
        EXPECT_EQ(colour.green, row.green) << row.entropy;
        EXPECT_EQ(colour.red, row.red) << row.entropy;
        EXPECT_EQ(colour.blue, 0);
        EXPECT_EQ(colour.alpha, 128);
    }
}

struct PixelBytes {
    int b, g, r, a;
};
// Reads four bytes per pixel in the order blue, green, red, alpha, with no check of the canvas or
// the coordinates. FreeImage counts scan lines from the bottom, which makes no difference here
// because a column is painted over its full height.
PixelBytes PixelAt(FIBITMAP* canvas, int x, int y) {
    const BYTE* p = FreeImage_GetScanLine(canvas, y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(RenderGraph, PaintsColumnsAndLeavesTheRestBlack) {
    CanvasOnly source;
    ASSERT_NE(source.canvas, nullptr);
    std::vector<std::uint8_t> block(100);
    for (std::size_t i = 0; i < block.size(); ++i) {
        // All bytes differ, so whichever 16 are sampled measure exactly 4.0.
        block[i] = static_cast<std::uint8_t>(i);
    }
    RenderGraph(source, ByteView(block.data(), block.size()), 16, 1);
    for (int y : {0, 50, 99}) {
        // Length 100 with chunk 16 gives 84 samples, so column 83 is the last one painted and 84
        // the first left cleared.
        const PixelBytes painted = PixelAt(source.canvas, 83, y);
        EXPECT_EQ(painted.g, 127);  // 16 distinct bytes: 4.0
        EXPECT_EQ(painted.a, 128);
        const PixelBytes cleared = PixelAt(source.canvas, 84, y);
        EXPECT_EQ(cleared.g + cleared.a + cleared.r + cleared.b, 0);
    }
    g_entropyFile = &source;
    // The value comes back from the 8-bit green channel, so 4.0 returns as 127 * 8 / 255, about
    // 3.98.
    EXPECT_EQ(EntropyAtPixel(10, 3), 127 * 8.0 / 255.0);
    EXPECT_EQ(EntropyAtPixel(84, 3), 0.0);
    EXPECT_EQ(EntropyAtPixel(600, 3), 0.0);  // off the canvas
    g_entropyFile = nullptr;
}

TEST(RenderGraph, ReadBackValues) {
    CanvasOnly source;
    g_entropyFile = &source;
    source.PaintColumn(0, 8.0);
    source.PaintColumn(1, 5.0);
    source.PaintColumn(2, 0.0);
    EXPECT_EQ(EntropyAtPixel(0, 0), 8.0);
    // 5.0 was stored as green 159, and 159 * 8 / 255 is 4.988. Only values that hit a whole green
    // level, such as 0.0 and 8.0, survive exactly.
    EXPECT_EQ(EntropyAtPixel(1, 99), 4.988235294117647);
    EXPECT_EQ(EntropyAtPixel(2, 0), 0.0);
    EXPECT_EQ(PixelAt(source.canvas, 2, 0).a, 128);  // painted black differs from cleared black
    source.PaintColumn(600, 8.0);                    // off the canvas: ignored
    source.PaintColumn(-1, 8.0);
    g_entropyFile = nullptr;
}

TEST(RenderGraph, LengthEqualToChunkClearsOnly) {
    CanvasOnly source;
    // Paints first, so that the zero alpha below proves the canvas was cleared.
    source.PaintColumn(0, 8.0);
    std::vector<std::uint8_t> block(64, 1);
    RenderGraph(source, ByteView(block.data(), block.size()), 64, 1);
    EXPECT_EQ(PixelAt(source.canvas, 0, 0).a, 0);
}

TEST(Canvas, AllocationFailureLeavesNoCanvas) {
    // The failure is needed only while the source is constructed, so the switch is restored at
    // once and before any check.
    const bool previous = SetCanvasAllocationFailsForTesting(true);
    CanvasOnly source;
    SetCanvasAllocationFailsForTesting(previous);
    EXPECT_EQ(source.canvas, nullptr);
    // Painting and rendering without a canvas have to do nothing; getting past these calls is the
    // test.
    source.PaintColumn(0, 8.0);
    std::vector<std::uint8_t> block(64, 1);
    RenderGraph(source, ByteView(block.data(), block.size()), 16, 1);
    g_entropyFile = &source;
    EXPECT_EQ(EntropyAtPixel(0, 0), 0.0);
    g_entropyFile = nullptr;
}

// A source made while canvases come on the first draw has none (and needs no FreeImage) until it draws, then
// the graph a source with a canvas from the start gets.
TEST(Canvas, OnFirstDrawComesWithTheFirstGraph) {
    const bool previous = CanvasOnFirstDraw();
    SetCanvasOnFirstDraw(true);
    // The setting counts at construction: this source stays without a canvas after the switch is
    // turned off for the next one.
    CanvasOnly late;
    SetCanvasOnFirstDraw(false);
    CanvasOnly early;
    SetCanvasOnFirstDraw(previous);
    EXPECT_EQ(late.canvas, nullptr);
    // A canvas that is still to come does not count as missing.
    EXPECT_FALSE(late.CanvasMissing());
    g_entropyFile = &late;
    EXPECT_EQ(EntropyAtPixel(0, 0), 0.0);
    g_entropyFile = nullptr;

    std::vector<std::uint8_t> block(4096);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>((i * i) >> 3);
    }
    RenderGraph(late, ByteView(block.data(), block.size()), 64, 1);
    RenderGraph(early, ByteView(block.data(), block.size()), 64, 1);
    ASSERT_NE(late.canvas, nullptr);
    // The pitch is the byte length of one row including any padding, so pitch times the 100 rows
    // covers the whole bitmap.
    const auto pixels = [](FIBITMAP* canvas) {
        const BYTE* bits = FreeImage_GetBits(canvas);
        return std::vector<std::uint8_t>(bits, bits + std::size_t{FreeImage_GetPitch(canvas)} * 100);
    };
    EXPECT_EQ(pixels(late.canvas), pixels(early.canvas));
}

}  // namespace
}  // namespace kestrel
