#pragma once

#include <cstdint>

#include "core/deep_callbacks.h"
#include "core/entropy_status.h"

// FreeImage's bitmap handle; FreeImage.h itself stays out of public headers.
struct FIBITMAP;

namespace kestrel {

inline constexpr int kGraphWidth = 600;
inline constexpr int kGraphHeight = 100;
inline constexpr int kTypeNameCapacity = 4;

// The abstract data source through which the UI reaches the bytes of a file or of the host database.
// Sources never throw for bad input: they report through `status`, which every block operation resets first.
class EntropyFile {
  public:
    EntropyFile();
    EntropyFile(const EntropyFile&) = delete;
    EntropyFile& operator=(const EntropyFile&) = delete;

    // Slot 1. Writes nothing and returns false when index is not below sectionCount (signed).
    virtual bool GetSectionInfo(std::int32_t index, wchar_t* name, std::int16_t nameCapacity,
                                std::uint32_t& start, std::uint32_t& size, double& entropy) = 0;
    // Slot 2.
    virtual double CalcEntropy(std::uint32_t address, std::uint32_t length) = 0;
    // Slot 3. Returns the canvas, or null when the block cannot be read.
    virtual FIBITMAP* DrawGraph(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                                std::uint32_t stepSize) = 0;
    // Slot 4.
    virtual void DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                             std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                             DeepProgressCallback onProgress) = 0;
    // Slot 5.
    virtual std::int16_t GetSectionCount() { return sectionCount; }
    // Slot 6: releases the canvas.
    virtual ~EntropyFile();

    // Paints one whole column of the canvas in the colour of the entropy. Columns outside the canvas, or a
    // missing canvas, paint nothing.
    void PaintColumn(std::int32_t column, double entropy);

    // The canvas, allocated now when the source was made to allocate it on its first draw
    // (SetCanvasOnFirstDraw) and has not drawn yet; null when there is none.
    FIBITMAP* EnsureCanvas();
    // True when the canvas could not be allocated; one still to come on the first draw is not missing.
    bool CanvasMissing() const { return canvas == nullptr && !canvasPending_; }

    FIBITMAP* canvas = nullptr;
    std::int32_t canvasWidth = kGraphWidth;
    std::int32_t canvasHeight = kGraphHeight;
    std::int16_t sectionCount = 0;
    EntropyStatus status = kEntropyOk;
    wchar_t typeName[kTypeNameCapacity] = {};

  protected:
    // Bounded copy into typeName.
    void SetTypeName(const wchar_t* name);

  private:
    bool canvasPending_ = false;
};

// The current source; not owned by its readers.
extern EntropyFile* g_entropyFile;

// Entropy read back from the canvas pixel (x, y) of g_entropyFile: green * 8.0 / 255.0. A point off the
// canvas, or no canvas, reads 0.0.
double EntropyAtPixel(std::uint32_t x, std::uint32_t y);

}  // namespace kestrel
