#pragma once

#include <vector>

#include "core/entropy_file.h"

namespace kestrel {

struct DeepScanOptions;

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
    // The same scan with its options as given (the threads); the slot above scans with every processor.
    void DeepAnalyze(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                     std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                     DeepProgressCallback onProgress, const DeepScanOptions& options);

  private:
    // The entropies of one listing: every segment is measured when index 0 is asked for, which starts each
    // listing, so that thousands of segments over the same bytes cost about one read of them; the other
    // indices take their value from there. An index asked for without index 0 before it is measured alone.
    void MeasureListing();

    std::vector<double> listing_;
};

}  // namespace kestrel
