#include "core/graph_render.h"

#include "core/byte_entropy.h"
#include "core/canvas.h"
#include "core/entropy_file.h"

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
    ForEachGraphSample(length, chunkSize, stepSize, CanvasWidth(target.canvas),
                       [&](std::uint32_t column, std::uint32_t offset) {
                           target.PaintColumn(static_cast<std::int32_t>(column),
                                              ByteEntropy(block.Clip(offset, chunkSize)));
                       });
}

}  // namespace kestrel
