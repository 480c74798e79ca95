/*
 * Manages a source's canvas and reads entropy back from it. The canvas is made in the constructor
 * or by the first EnsureCanvas call, as the setting read at construction decides, and the
 * destructor unloads it.
 */
#include "core/entropy_file.h"

#include "core/canvas.h"
#include "core/column_painter.h"

namespace kestrel {

EntropyFile* g_entropyFile = nullptr;

EntropyFile::EntropyFile() {
    canvasPending_ = CanvasOnFirstDraw();
    if (!canvasPending_) {
        canvas = AllocateCanvas();
    }
}

EntropyFile::~EntropyFile() {
    UnloadCanvas(canvas);
    canvas = nullptr;
}

void EntropyFile::SetTypeName(const wchar_t* name) {
    int i = 0;
    // Keeps room for the terminator: with a capacity of 4, "ABCD" becomes "ABC".
    for (; i < kTypeNameCapacity - 1 && name[i] != L'\0'; ++i) {
        typeName[i] = name[i];
    }
    typeName[i] = L'\0';
}

void EntropyFile::PaintColumn(std::int32_t column, double entropy) {
    // Must come first: the painter takes the canvas pointer when it is constructed.
    EnsureCanvas();
    ColumnPainter(*this).Paint(column, entropy);
}

FIBITMAP* EntropyFile::EnsureCanvas() {
    // Allocated once at the most: a canvas that could not be allocated is not asked for again.
    if (canvasPending_) {
        canvasPending_ = false;
        canvas = AllocateCanvas();
    }
    return canvas;
}

double EntropyAtPixel(std::uint32_t x, std::uint32_t y) {
    if (g_entropyFile == nullptr) {
        return 0.0;
    }
    const auto pixel = CanvasPixel(g_entropyFile->canvas, x, y);
    return pixel ? EntropyFromGreen(pixel->green) : 0.0;
}

}  // namespace kestrel
