#pragma once

#include <cstdint>

#include "core/scan/deep_scan.h"

namespace kestrel::testing {

// The scans the tests compare, as one function type.
using ScanFunction = decltype(&DeepScanReference);

// DeepScan with kThreads threads (1: on the calling thread alone), which shares out only the larger scans.
template <unsigned kThreads = 1>
void FastScan(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunk,
              std::uint32_t step, double threshold, DeepResultCallback onResult,
              DeepProgressCallback onProgress) {
    DeepScan(view, length, address, chunk, step, threshold, onResult, onProgress, {.threads = kThreads});
}

}  // namespace kestrel::testing
