#pragma once

#include <cstdint>

#include "core/byte_view.h"
#include "core/deep_callbacks.h"

namespace kestrel {

// How a deep scan runs. Nothing here changes what it reports.
struct DeepScanOptions {
    // Threads to scan with: 1 scans on the calling thread alone; 0 takes every processor this process may run
    // on. Whatever the number, reports and progress arrive on the calling thread, in the order and with the
    // values of the single-threaded scan.
    unsigned threads = 1;
};

// The deep-analysis scan. At offsets 0, stepSize, 2 * stepSize, ... below length it measures the windows of
// 1 to chunkSize - 1 bytes that begin there in view, keeps the first window of highest entropy, and reports
// it through onResult (address + offset, window length, entropy) when threshold <= its entropy. Progress goes
// through onProgress whenever offset * 100 / length changes. view may run on past the block: windows that
// begin near the block's end take the bytes that follow it; windows that would pass the end of view are not
// measured. An offset at which no window measured above 0.0 is never reported. A null callback is skipped.
// How it is done so fast, and why every value is still ByteEntropy's to the bit: core/scan/README.md.
void DeepScan(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunkSize,
              std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
              DeepProgressCallback onProgress, const DeepScanOptions& options = {});

// The scan as its definition reads, with the counts kept from one window to the next and every window
// evaluated over all 256 counters by the literal formula. Slow; the reference that the fast scan is checked
// and benchmarked against. Always on the calling thread.
void DeepScanReference(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunkSize,
                       std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                       DeepProgressCallback onProgress);

// The threads a scan asked for threads runs with: threads itself, or for 0 the number of processors this
// process may run on (its affinity mask, read once).
unsigned DeepScanThreadCount(unsigned threads);

}  // namespace kestrel
