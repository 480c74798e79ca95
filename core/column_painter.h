#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/entropy_file.h"

struct FIBITMAP;

namespace kestrel {

struct ColumnColour;

// Paints whole columns of a source's canvas, each top to bottom in the colour of its entropy. The row
// addresses are looked up once per painter rather than once per pixel: a graph of 600 columns otherwise
// spends as long finding rows as measuring its chunks. EntropyFile::PaintColumn paints through it too.
class ColumnPainter {
  public:
    explicit ColumnPainter(EntropyFile& target);

    // Columns outside the canvas, or a missing canvas, paint nothing.
    void Paint(std::int32_t column, double entropy);

    // Paints columns 0 to colours.size() - 1 at once, a row at a time. Painting a column at a time touches a
    // cache line per pixel; a row at a time writes each line once.
    void PaintLeadingColumns(std::span<const ColumnColour> colours);

  private:
    std::uint8_t* Row(unsigned y) const;
    void PaintPixel(std::uint8_t* row, std::size_t x, const ColumnColour& colour) const;

    FIBITMAP* canvas_ = nullptr;
    std::uint8_t* (*getScanLine_)(FIBITMAP*, int) = nullptr;
    // Rows beyond the graph's height, on a taller canvas, are looked up as they are painted.
    std::array<std::uint8_t*, kGraphHeight> rows_{};
    unsigned height_ = 0;
    unsigned width_ = 0;
    unsigned bytesPerPixel_ = 0;
};

}  // namespace kestrel
