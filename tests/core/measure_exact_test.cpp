// The fast measure and the graph against the measure's formula as written, bit for bit.

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/byte_counts.h"
#include "core/byte_entropy.h"
#include "core/entropy_file.h"
#include "core/graph_render.h"
#include "core/length_term_cache.h"
#include "exact_shapes.h"
#include "tests/core/canvas_only.h"

namespace kestrel {
namespace {

// The slow reference for both the measure and the graph. It adds the terms in ascending byte
// value, because floating-point sums depend on their order and the results are compared to the
// last bit.
double LiteralEntropy(const std::uint8_t* data, std::size_t length) {
    std::uint32_t counts[256] = {};
    for (std::size_t i = 0; i < length; ++i) {
        ++counts[data[i]];
    }
    const double n = static_cast<double>(length);
    double h = 0.0;
    for (int v = 0; v < 256; ++v) {
        const double p = static_cast<double>(counts[v]) / n;
        // Skips absent values, and for length 0 also the NaN of 0/0, so an empty range gives 0.0.
        if (p > 0.0) {
            h = h - (std::log(p) * 1.4426950408889634) * p;
        }
    }
    return h;
}

// Turns a double into its bit pattern, so that a difference in the last place fails instead of
// passing within a tolerance.
std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TEST(MeasureExact, EveryLengthAndAlignmentOfEveryShape) {
    for (const exact::Shape shape : exact::kShapes) {
        const auto bytes = exact::MakeShape(shape, 70000);
        // Starts 0 to 8 cover each position within an eight-byte word, and lengths 0 to 80 cover
        // the empty range and short tails around blocks of 16, 32 and 64 bytes.
        for (std::size_t start = 0; start < 9; ++start) {
            for (std::size_t length = 0; length <= 80; ++length) {
                ASSERT_EQ(Bits(ByteEntropy(bytes.data() + start, static_cast<std::uint32_t>(length))),
                          Bits(LiteralEntropy(bytes.data() + start, length)))
                    << exact::ShapeName(shape) << " " << start << "+" << length;
            }
        }
        // With the all-zero shape, 65536 bytes give a single count of 65536, one more than 16 bits
        // hold. The longest range ends at 3 + 69991 = 69994, inside the 70000 bytes made above.
        for (const std::size_t length : {255u, 4096u, 4099u, 65536u, 69991u}) {
            EXPECT_EQ(Bits(ByteEntropy(bytes.data() + 3, static_cast<std::uint32_t>(length))),
                      Bits(LiteralEntropy(bytes.data() + 3, length)))
                << exact::ShapeName(shape) << " " << length;
        }
    }
}

using testing::CanvasOnly;

// Copies the whole bitmap, row padding included, so two canvases compare by content. The canvas
// must not be null.
std::vector<std::uint8_t> Pixels(FIBITMAP* canvas) {
    const auto* bits = FreeImage_GetBits(canvas);
    return {bits, bits + FreeImage_GetPitch(canvas) * FreeImage_GetHeight(canvas)};
}

// One graph setup. The length must not exceed the 200000 bytes the tests below make, since offsets
// are read straight from that buffer.
struct GraphCase {
    std::uint32_t length, chunk, step;
};
// Few and many samples, chunks whose counts the term cache holds and chunks whose counts exceed it.
constexpr GraphCase kGraphCases[] = {{100, 16, 1},      {1000, 16, 1},     {65536, 256, 1},
                                     {200000, 4096, 1}, {60000, 10000, 3}, {5000, 7, 9}};

TEST(GraphExact, ColumnValuesEqualTheFormula) {
    for (const exact::Shape shape : exact::kShapes) {
        const auto bytes = exact::MakeShape(shape, 200000);
        for (const GraphCase& c : kGraphCases) {
            // Built for one chunk length and reused for all samples of the case, so the counts
            // passed to it have to add up to c.chunk.
            LengthTermCache terms(c.chunk);
            ForEachGraphSample(c.length, c.chunk, c.step, kGraphWidth, [&](std::uint32_t, std::uint32_t at) {
                // Left uninitialised: CountBytes has to set all 256 entries, zeros included, or
                // counts of the previous sample could leak in.
                std::uint32_t counts[256];
                CountBytes({bytes.data() + at, c.chunk}, counts);
                // Inside the lambda a failed ASSERT leaves only this call, so the remaining
                // samples are still visited.
                ASSERT_EQ(Bits(terms.Entropy(counts)), Bits(LiteralEntropy(bytes.data() + at, c.chunk)))
                    << exact::ShapeName(shape) << " " << c.length << "/" << c.chunk << " at " << at;
            });
        }
    }
}

TEST(GraphExact, RenderedCanvasEqualsLiteralColumns) {
    for (const exact::Shape shape : exact::kShapes) {
        const auto bytes = exact::MakeShape(shape, 200000);
        for (const GraphCase& c : kGraphCases) {
            const ByteView block(bytes.data(), c.length);
            // Both canvases are new for each case, so no column of an earlier graph can hide a
            // missing one.
            CanvasOnly rendered;
            RenderGraph(rendered, block, c.chunk, c.step);
            CanvasOnly literal;
            ForEachGraphSample(c.length, c.chunk, c.step, kGraphWidth,
                               [&](std::uint32_t column, std::uint32_t at) {
                                   // The expected graph is painted column by column from the
                                   // reference values. Colours have only 8 bits per channel, so
                                   // tiny differences in entropy can vanish here; the test above
                                   // compares the values themselves.
                                   literal.PaintColumn(static_cast<std::int32_t>(column),
                                                       LiteralEntropy(bytes.data() + at, c.chunk));
                               });
            EXPECT_EQ(Pixels(rendered.canvas), Pixels(literal.canvas))
                << exact::ShapeName(shape) << " " << c.length << "/" << c.chunk << "/" << c.step;
        }
    }
}

}  // namespace
}  // namespace kestrel
