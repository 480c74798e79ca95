#pragma once

#include <cstdint>

#include "core/byte_view.h"
#include "core/deep_callbacks.h"
#include "core/scan/internal/scan_steps.h"

namespace kestrel {

// DeepScan on worker threads. The workers scan batches of consecutive offsets into a bounded ring of result
// buffers, with each report's text when reports has a sink; the calling thread makes every callback, in
// offset order, with the single-threaded values. work is the scan's EstimateScanWork, which sizes the
// batches.
void ParallelDeepScan(ByteView view, std::uint32_t length, std::uint32_t chunkSize, std::uint32_t stepSize,
                      double threshold, const ReportDelivery& reports, DeepProgressCallback onProgress,
                      unsigned threads, std::uint64_t work);

}  // namespace kestrel
