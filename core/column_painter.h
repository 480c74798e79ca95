#pragma once

#include <array>
#include <cstdint>

#include "core/entropy_file.h"

namespace kestrel {

// Paints whole columns of a source's canvas with the same bytes as EntropyFile::PaintColumn, but looks the
// row addresses up once per graph rather than once per pixel: a graph of 600 columns otherwise spends as
// long finding rows as measuring its chunks.
class ColumnPainter {
  public:
    explicit ColumnPainter(EntropyFile& target);

    // Columns outside the canvas paint nothing.
    void Paint(std::int32_t column, double entropy);

  private:
    EntropyFile& target_;
    std::array<std::uint8_t*, kGraphHeight> rows_{};
    unsigned height_ = 0;
    unsigned width_ = 0;
    unsigned bytesPerPixel_ = 0;
    // A canvas taller than the graph is painted through PaintColumn itself.
    bool direct_ = false;
};

}  // namespace kestrel
