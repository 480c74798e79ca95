/*
 * Writes entropy colours straight into the canvas's pixel memory. The constructor takes the
 * bitmap's size and row addresses once, and both paint methods then copy four-byte colours to
 * offsets within those rows. The addresses point into the bitmap, so a painter must not be used
 * after its canvas is unloaded.
 */
#include "core/column_painter.h"

#include <algorithm>
#include <cstring>

#include "core/canvas.h"
#include "core/freeimage_library.h"

namespace kestrel {

ColumnPainter::ColumnPainter(EntropyFile& target) : canvas_(target.canvas) {
    // Width and height stay 0 without a canvas, so both paint methods end before they reach a row.
    if (canvas_ == nullptr) {
        return;
    }
    getScanLine_ = FreeImage()->GetScanLine;
    width_ = FreeImage()->GetWidth(canvas_);
    if (width_ == 0) {
        return;
    }
    height_ = FreeImage()->GetHeight(canvas_);
    // Bytes per row over pixels per row: 2400 / 600 = 4 for a 32-bit canvas. The width check above
    // keeps the divisor from being 0.
    bytesPerPixel_ = FreeImage()->GetLine(canvas_) / width_;
    // On a canvas shorter than the table, the entries past its height stay null; painting stops at
    // height_ and never reads them.
    const unsigned listed = std::min<unsigned>(height_, static_cast<unsigned>(rows_.size()));
    for (unsigned y = 0; y < listed; ++y) {
        rows_[y] = getScanLine_(canvas_, static_cast<int>(y));
    }
}

std::uint8_t* ColumnPainter::Row(unsigned y) const {
    return y < rows_.size() ? rows_[y] : getScanLine_(canvas_, static_cast<int>(y));
}

void ColumnPainter::Paint(std::int32_t column, double entropy) {
    if (column < 0 || static_cast<unsigned>(column) >= width_) {
        return;
    }
    const ColumnColour colour = ColourForEntropy(entropy);
    for (unsigned y = 0; y < height_; ++y) {
        PaintPixel(Row(y), static_cast<std::size_t>(column), colour);
    }
}

void ColumnPainter::PaintPixel(std::uint8_t* row, std::size_t x, const ColumnColour& colour) const {
    // A colour's fields lie in the order of a pixel's bytes in memory: blue, green, red, alpha.
    static_assert(sizeof(ColumnColour) == 4, "a colour is one pixel's four bytes");
    std::memcpy(row + x * bytesPerPixel_, &colour, sizeof colour);
}

void ColumnPainter::PaintLeadingColumns(std::span<const ColumnColour> colours) {
    const std::size_t columns = std::min<std::size_t>(colours.size(), width_);
    for (unsigned y = 0; y < height_; ++y) {
        std::uint8_t* const row = Row(y);
        if (bytesPerPixel_ == sizeof(ColumnColour)) {
            // The pixels of a row lie side by side, as the colours do.
            std::memcpy(row, colours.data(), columns * sizeof(ColumnColour));
            continue;
        }
        for (std::size_t x = 0; x < columns; ++x) {
            PaintPixel(row, x, colours[x]);
        }
    }
}

}  // namespace kestrel
