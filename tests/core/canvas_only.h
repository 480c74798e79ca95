#pragma once

#include "core/entropy_file.h"

namespace kestrel::testing {

// A source that only holds a canvas; graphs are rendered into it directly.
class CanvasOnly final : public EntropyFile {
  public:
    bool GetSectionInfo(std::int32_t, wchar_t*, std::int16_t, std::uint32_t&, std::uint32_t&,
                        double&) override {
        return false;
    }
    double CalcEntropy(std::uint32_t, std::uint32_t) override { return 0.0; }
    FIBITMAP* DrawGraph(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return canvas;
    }
    void DeepAnalyze(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, double, DeepResultCallback,
                     DeepProgressCallback) override {}
};

}  // namespace kestrel::testing
