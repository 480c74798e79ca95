#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sources/binary_entropy_file.h"

namespace kestrel::python {

struct DeepRow {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    double entropy = 0.0;
};

struct DeepRun {
    std::vector<DeepRow> results;
    std::vector<std::int32_t> progress;
};

// Runs the source's deep scan with the given number of threads (0: all cores) and collects its reports,
// stopping once cancel (when given) is set. Safe to call from several threads at once, on different sources;
// the caller holds no interpreter lock.
DeepRun RunDeepScan(BinaryEntropyFile& file, std::uint32_t address, std::uint32_t length,
                    std::uint32_t chunkSize, std::uint32_t stepSize, double threshold, unsigned threads,
                    const std::atomic<bool>* cancel = nullptr);

}  // namespace kestrel::python
