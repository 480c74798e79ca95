#include "core/graph_render.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/byte_counts.h"
#include "core/byte_entropy.h"
#include "core/canvas.h"
#include "core/column_painter.h"
#include "core/entropy_file.h"
#include "core/length_term_cache.h"

namespace kestrel {
namespace {

// Asks for the first 16 KiB of the chunk at offset to be fetched into the caches.
void PrefetchChunk(ByteView block, std::uint64_t offset, std::uint32_t chunkSize) {
    if (offset >= block.size()) {
        return;
    }
    const auto bytes =
        block.span().subspan(offset, std::min<std::uint64_t>({chunkSize, 16384, block.size() - offset}));
    for (std::size_t line = 0; line < bytes.size(); line += 64) {
        __builtin_prefetch(bytes.subspan(line).data());
    }
}

}  // namespace

void RenderGraph(EntropyFile& target, ByteView block, std::uint32_t chunkSize, std::uint32_t stepSize) {
    if (target.EnsureCanvas() == nullptr) {
        return;
    }
    ClearCanvas(target.canvas);
    if (block.size() > UINT32_MAX) {
        return;
    }
    const auto length = static_cast<std::uint32_t>(block.size());
    // Every column measures chunkSize bytes, so the terms of one column serve the next.
    LengthTermCache terms(chunkSize);
    ColumnPainter painter(target);
    // Columns are visited left to right, once each, so the strip is painted when all are measured.
    std::array<ColumnColour, kGraphWidth> colours;
    std::size_t measured = 0;
    std::uint32_t previous = 0;
    ForEachGraphSample(length, chunkSize, stepSize, CanvasWidth(target.canvas),
                       [&](std::uint32_t column, std::uint32_t offset) {
                           // Chunks of a large block lie pages apart, where the processor's own prefetch
                           // stops: ask for the next one (as far on as this one from the last) meanwhile.
                           if (column != 0) {
                               PrefetchChunk(block, std::uint64_t{offset} + (offset - previous), chunkSize);
                           }
                           previous = offset;
                           const ByteView chunk = block.Clip(offset, chunkSize);
                           std::uint32_t counts[256];
                           CountBytes(chunk.span(), counts);
                           const double entropy =
                               chunk.size() == chunkSize ? terms.Entropy(counts) : ByteEntropy(chunk);
                           if (column < colours.size()) {
                               colours[column] = ColourForEntropy(entropy);
                               measured = column + 1;
                           } else {
                               painter.Paint(static_cast<std::int32_t>(column), entropy);
                           }
                       });
    painter.PaintLeadingColumns(std::span(colours).first(measured));
}

}  // namespace kestrel
