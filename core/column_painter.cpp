#include "core/column_painter.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstring>

#include "core/canvas.h"

namespace kestrel {

ColumnPainter::ColumnPainter(EntropyFile& target) : canvas_(target.canvas) {
    if (canvas_ == nullptr) {
        return;
    }
    width_ = FreeImage_GetWidth(canvas_);
    if (width_ == 0) {
        return;
    }
    height_ = FreeImage_GetHeight(canvas_);
    bytesPerPixel_ = FreeImage_GetLine(canvas_) / width_;
    const unsigned listed = std::min<unsigned>(height_, static_cast<unsigned>(rows_.size()));
    for (unsigned y = 0; y < listed; ++y) {
        rows_[y] = FreeImage_GetScanLine(canvas_, static_cast<int>(y));
    }
}

std::uint8_t* ColumnPainter::Row(unsigned y) const {
    return y < rows_.size() ? rows_[y] : FreeImage_GetScanLine(canvas_, static_cast<int>(y));
}

void ColumnPainter::Paint(std::int32_t column, double entropy) {
    if (column < 0 || static_cast<unsigned>(column) >= width_) {
        return;
    }
    const ColumnColour colour = ColourForEntropy(entropy);
    const std::size_t at = static_cast<std::size_t>(column) * bytesPerPixel_;
    // Pixel bytes lie in memory as blue, green, red, alpha.
    for (unsigned y = 0; y < height_; ++y) {
        std::uint8_t* const pixel = Row(y) + at;
        pixel[0] = colour.blue;
        pixel[1] = colour.green;
        pixel[2] = colour.red;
        pixel[3] = colour.alpha;
    }
}

void ColumnPainter::PaintLeadingColumns(std::span<const ColumnColour> colours) {
    const std::size_t columns = std::min<std::size_t>(colours.size(), width_);
    static_assert(sizeof(ColumnColour) == 4, "a colour is one pixel's four bytes");
    for (unsigned y = 0; y < height_; ++y) {
        std::uint8_t* const row = Row(y);
        if (bytesPerPixel_ == sizeof(ColumnColour)) {
            std::memcpy(row, colours.data(), columns * sizeof(ColumnColour));
            continue;
        }
        for (std::size_t x = 0; x < columns; ++x) {
            std::memcpy(row + x * bytesPerPixel_, &colours[x], sizeof(ColumnColour));
        }
    }
}

}  // namespace kestrel
