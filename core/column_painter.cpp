#include "core/column_painter.h"

#include <FreeImage.h>

#include "core/canvas.h"

namespace kestrel {

ColumnPainter::ColumnPainter(EntropyFile& target) : target_(target) {
    FIBITMAP* const canvas = target.canvas;
    if (canvas == nullptr) {
        return;
    }
    width_ = FreeImage_GetWidth(canvas);
    height_ = FreeImage_GetHeight(canvas);
    if (width_ == 0 || height_ > rows_.size()) {
        return;
    }
    bytesPerPixel_ = FreeImage_GetLine(canvas) / width_;
    for (unsigned y = 0; y < height_; ++y) {
        rows_[y] = FreeImage_GetScanLine(canvas, static_cast<int>(y));
    }
    direct_ = true;
}

void ColumnPainter::Paint(std::int32_t column, double entropy) {
    if (!direct_) {
        target_.PaintColumn(column, entropy);
        return;
    }
    if (column < 0 || static_cast<unsigned>(column) >= width_) {
        return;
    }
    const ColumnColour colour = ColourForEntropy(entropy);
    const std::size_t at = static_cast<std::size_t>(column) * bytesPerPixel_;
    // Pixel bytes lie in memory as blue, green, red, alpha.
    for (unsigned y = 0; y < height_; ++y) {
        std::uint8_t* const pixel = rows_[y] + at;
        pixel[0] = colour.blue;
        pixel[1] = colour.green;
        pixel[2] = colour.red;
        pixel[3] = colour.alpha;
    }
}

}  // namespace kestrel
