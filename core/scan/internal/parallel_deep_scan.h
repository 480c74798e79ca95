#pragma once

#include <cstdint>

#include "core/byte_view.h"
#include "core/deep_callbacks.h"

namespace kestrel {

// DeepScan on worker threads. The workers scan batches of consecutive offsets into a bounded ring of result
// buffers; the calling thread makes every callback, in offset order, with the single-threaded values. work is
// the scan's EstimateScanWork, which sizes the batches.
void ParallelDeepScan(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunkSize,
                      std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                      DeepProgressCallback onProgress, unsigned threads, std::uint64_t work);

}  // namespace kestrel
