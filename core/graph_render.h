#pragma once

#include <cstdint>

#include "core/byte_view.h"

namespace kestrel {

class EntropyFile;

// Column positions of the graph sampling, shared by the renderer and by tests: calls visit(column, offset)
// for every chunk the graph measures, offsets counted from the block's first byte. Outside the callers'
// guarantees (chunk 0, chunk above the length, step 0) it visits nothing. Never visits a column at or beyond
// width, nor a chunk that does not lie inside the block.
template <typename Visit>
void ForEachGraphSample(std::uint32_t length, std::uint32_t chunkSize, std::uint32_t stepSize,
                        std::uint32_t width, Visit&& visit);

// Clears target's canvas and paints the entropy strip of the block's bytes into it, one column per sample.
// The block is the view itself: its size is the block's length.
void RenderGraph(EntropyFile& target, ByteView block, std::uint32_t chunkSize, std::uint32_t stepSize);

template <typename Visit>
void ForEachGraphSample(std::uint32_t length, std::uint32_t chunkSize, std::uint32_t stepSize,
                        std::uint32_t width, Visit&& visit) {
    if (chunkSize == 0 || chunkSize > length || stepSize == 0 || width == 0) {
        return;
    }
    const double step = static_cast<double>(stepSize);
    const double ratio = (static_cast<double>(length) / step) / static_cast<double>(width);
    if (length == chunkSize) {
        return;
    }
    const double advance = ratio > 1.0 ? ratio * step : step;
    const std::uint32_t limit = length - chunkSize;
    double pos = 0.0;
    std::uint32_t column = 0;
    do {
        const auto offset = static_cast<std::uint32_t>(pos);
        visit(column, offset);
        ++column;
        // pos is accumulated by one addition per column, never recomputed as column * advance.
        pos += advance;
    } while (column < width && pos < 4294967296.0 && static_cast<std::uint32_t>(pos) < limit);
}

}  // namespace kestrel
