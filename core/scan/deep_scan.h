#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/byte_view.h"
#include "core/deep_callbacks.h"

namespace kestrel {

// Where a scan's reports go as text, for a caller that prints every one: the thread that scanned an offset
// makes its report's text, and the texts are handed over in order on the calling thread, so that printing a
// million reports does not format a million rows on one thread.
class DeepReportSink {
  public:
    // The longest text of one report.
    static constexpr std::size_t kTextCapacity = 128;

    virtual ~DeepReportSink() = default;
    // Writes the text of one report into text (kTextCapacity characters at most) and returns its length.
    // Called on any scanning thread, on several at once: it may read nothing that changes during the scan.
    virtual std::size_t Format(std::uint32_t address, std::uint32_t length, double entropy,
                               char* text) const = 0;
    // Takes each report's text on the calling thread, in the order of the reports. Returning false stops the
    // scan: no report or progress call follows, and the scan returns as soon as its threads have stopped.
    virtual bool Take(std::string_view text) = 0;
};

// How a deep scan runs. Nothing here changes what it reports.
struct DeepScanOptions {
    // Threads to scan with: 1 scans on the calling thread alone; 0 takes every processor this process may run
    // on. Whatever the number, reports and progress arrive on the calling thread, in the order and with the
    // values of the single-threaded scan.
    unsigned threads = 1;
    // When set, the reports go to it as text instead of to onResult.
    DeepReportSink* reports = nullptr;
    // Looked at between offsets: once it is set the scan stops, with no report or progress call after, and
    // returns as soon as its threads have stopped. Not owned.
    const std::atomic<bool>* cancel = nullptr;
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
