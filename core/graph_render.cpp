#include "core/graph_render.h"

#include "core/byte_counts.h"
#include "core/byte_entropy.h"
#include "core/canvas.h"
#include "core/column_painter.h"
#include "core/entropy_file.h"
#include "core/length_term_cache.h"

namespace kestrel {

void RenderGraph(EntropyFile& target, ByteView block, std::uint32_t chunkSize, std::uint32_t stepSize) {
    if (target.canvas == nullptr) {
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
    ForEachGraphSample(length, chunkSize, stepSize, CanvasWidth(target.canvas),
                       [&](std::uint32_t column, std::uint32_t offset) {
                           const ByteView chunk = block.Clip(offset, chunkSize);
                           std::uint32_t counts[256];
                           CountBytes(chunk.span(), counts);
                           const double entropy =
                               chunk.size() == chunkSize ? terms.Entropy(counts) : ByteEntropy(chunk);
                           painter.Paint(static_cast<std::int32_t>(column), entropy);
                       });
}

}  // namespace kestrel
