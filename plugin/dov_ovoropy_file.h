#pragma once

#include "core/entropy_file.h"

namespace kestrel {

// The plug-in's data source: the segments of the database open in the host are its sections, and every block
// operation reads its bytes from the host afresh into a buffer of its own. Addresses are the database's own.
// A failed host read sets kEntropyRangeError, yet the operation still measures, draws or scans the buffer,
// zero wherever the host wrote nothing.
class DovOvoropyFile : public EntropyFile {
  public:
    // Takes the host's segment count, kept in 16 bits. Reads no bytes and cannot fail.
    DovOvoropyFile();

    bool GetSectionInfo(std::int32_t index, wchar_t* name, std::int16_t nameCapacity, std::uint32_t& start,
                        std::uint32_t& size, double& entropy) override;
    double CalcEntropy(std::uint32_t address, std::uint32_t length) override;
    FIBITMAP* DrawGraph(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                        std::uint32_t stepSize) override;
    void DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                     std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                     DeepProgressCallback onProgress) override;
};

}  // namespace kestrel
