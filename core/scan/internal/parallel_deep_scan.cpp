#include "core/scan/internal/parallel_deep_scan.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/scan/internal/run_skipper.h"
#include "core/scan/internal/scan_batches.h"
#include "core/scan/internal/scan_steps.h"
#include "core/scan/internal/scan_thread_pool.h"
#include "core/scan/internal/spin_signal.h"
#include "core/scan/internal/window_scanner.h"

namespace kestrel {
namespace {

// Batches in flight: up to 16 per worker, so that workers seldom wait for the reporting thread, within 4 MiB
// of results.
constexpr std::uint64_t kSlotsPerWorker = 16;
constexpr std::uint64_t kRingBytes = std::uint64_t{4} << 20;

// One reporting offset of a batch: its index among the scan's offsets, what it reports, and where its text
// ends in the batch's text. No member initialisers, so that a ring of them is not written until batches
// write it.
struct BatchHit {
    std::uint64_t index;
    std::uint32_t length;
    std::uint32_t textEnd;
    double entropy;
};

// perHit: the ring's bytes per reporting offset.
std::uint32_t RingSlots(unsigned workers, std::uint64_t batchScanned, std::uint64_t perHit) {
    const std::uint64_t byMemory = kRingBytes / (batchScanned * perHit);
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(byMemory, 2 * std::uint64_t{workers}, kSlotsPerWorker * workers));
}

// The texts of one batch's reports, end to end. It grows as they are written and keeps its room for the
// batches that follow in its slot, so only what reports write is ever allocated.
class BatchText {
  public:
    // Room for one more text after the first used characters.
    char* Room(std::size_t used) {
        if (capacity_ - used < DeepReportSink::kTextCapacity) {
            const std::size_t capacity =
                std::max<std::size_t>(2 * capacity_, 64 * DeepReportSink::kTextCapacity);
            auto grown = std::make_unique<char[]>(capacity);
            std::copy(text_.get(), text_.get() + used, grown.get());
            text_ = std::move(grown);
            capacity_ = capacity;
        }
        return text_.get() + used;
    }
    const char* data() const { return text_.get(); }

  private:
    std::unique_ptr<char[]> text_;
    std::size_t capacity_ = 0;
};

// A ring of result buffers. Slot s holds batches s, s + slots, s + 2 * slots, ...: its ticket says which
// batch may be written into it next, its done signal which batch it holds.
class BatchRing {
  public:
    BatchRing(std::uint32_t slots, std::uint64_t batchScanned)
        : slots_(slots),
          batchScanned_(batchScanned),
          results_(new BatchHit[slots * batchScanned]),
          texts_(slots),
          batches_(slots),
          hits_(slots, 0),
          tickets_(new Signal[slots]),
          done_(new Signal[slots]) {
        for (std::uint32_t s = 0; s < slots; ++s) {
            tickets_[s].Set(s);
            done_[s].Set(kNone);
        }
    }

    BatchHit* Results(std::uint32_t batch) { return results_.get() + (batch % slots_) * batchScanned_; }
    BatchText& Text(std::uint32_t batch) { return texts_[batch % slots_]; }
    // The batch a slot holds and how many of its offsets report; written by the worker before Finish.
    ScanBatches::Batch& Batch(std::uint32_t batch) { return batches_[batch % slots_]; }
    std::uint64_t& Hits(std::uint32_t batch) { return hits_[batch % slots_]; }
    // Worker side: false when the scan stopped before the slot of batch came free.
    bool AwaitSlot(std::uint32_t batch) {
        return tickets_[batch % slots_].Await(batch, [&] { return stopped_.load(); });
    }
    void Finish(std::uint32_t batch) { done_[batch % slots_].Set(batch); }

    // Reporting side.
    void AwaitBatch(std::uint32_t batch) {
        done_[batch % slots_].Await(batch, [] { return false; });
    }
    void Release(std::uint32_t batch) { tickets_[batch % slots_].Set(batch + slots_); }
    void Stop() {
        stopped_.store(true);
        for (std::uint32_t s = 0; s < slots_; ++s) {
            tickets_[s].Set(kNone);
        }
    }

  private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    const std::uint32_t slots_;
    const std::uint64_t batchScanned_;
    // Left uninitialised: a batch writes its hits before the reporting thread reads them, and the pages of
    // slots that never hold a hit are never touched.
    std::unique_ptr<BatchHit[]> results_;
    std::vector<BatchText> texts_;
    std::vector<ScanBatches::Batch> batches_;
    std::vector<std::uint64_t> hits_;
    std::unique_ptr<Signal[]> tickets_;
    std::unique_ptr<Signal[]> done_;
    std::atomic<bool> stopped_{false};
};

// Stops the ring and waits for the workers however the reporting loop ends.
class Workers {
  public:
    Workers(ScanThreadPool& pool, BatchRing& ring) : pool_(pool), ring_(ring) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        if (started_) {
            ring_.Stop();
            pool_.Wait();
        }
    }
    void Start(unsigned count, const std::function<void(unsigned)>& work) {
        pool_.Start(count, work);
        started_ = true;
    }

  private:
    ScanThreadPool& pool_;
    BatchRing& ring_;
    bool started_ = false;
};

}  // namespace

void ParallelDeepScan(ByteView view, std::uint32_t length, std::uint32_t chunkSize, std::uint32_t stepSize,
                      double threshold, const ReportDelivery& reports, DeepProgressCallback onProgress,
                      unsigned threads, std::uint64_t work) {
    if (length == 0 || stepSize == 0 || threads == 0) {
        return;
    }
    const ScanThreadPool::Lease lease = ScanThreadPool::Acquire();
    const std::uint64_t offsets = (std::uint64_t{length} - 1) / stepSize + 1;
    ScanBatches batches(view, offsets, chunkSize, stepSize, work, threads);
    const std::uint64_t batchScanned = batches.maxScanned();
    const ScanTables tables(view, chunkSize);
    const DeepReportSink* const sink = reports.sink();
    BatchRing ring(
        RingSlots(threads, batchScanned, sizeof(BatchHit) + (sink ? DeepReportSink::kTextCapacity : 0)),
        batchScanned);

    const std::function<void(unsigned)> scan = [&](unsigned) {
        WindowScanner scanner(view, chunkSize, stepSize, threshold, tables);
        RunSkipper skipper(view, chunkSize, stepSize);
        ScanBatches::Batch batch;
        while (batches.Next(batch)) {
            if (!ring.AwaitSlot(batch.number)) {
                return;
            }
            BatchHit* const hits = ring.Results(batch.number);
            BatchText& text = ring.Text(batch.number);
            std::uint64_t reporting = 0;
            std::size_t written = 0;
            skipper.Visit(
                batch.first, batch.first + batch.count, [](std::uint64_t, std::uint64_t) {},
                [&](std::uint64_t index) {
                    // Cancelled: this batch and those after it end at once, for the reporting thread to
                    // see and stop at.
                    if (reports.Cancelled()) {
                        return false;
                    }
                    const std::uint64_t offset = index * stepSize;
                    const ScanHit hit = scanner.Scan(offset);
                    if (hit.length != 0) {
                        if (sink != nullptr) {
                            written += sink->Format(reports.Address(offset), hit.length, hit.entropy,
                                                    text.Room(written));
                        }
                        hits[reporting++] = {index, hit.length, static_cast<std::uint32_t>(written),
                                             hit.entropy};
                    }
                    return true;
                });
            ring.Batch(batch.number) = batch;
            ring.Hits(batch.number) = reporting;
            ring.Finish(batch.number);
        }
    };
    Workers workers(lease.pool(), ring);
    workers.Start(static_cast<unsigned>(std::min<std::uint64_t>(threads, offsets)), scan);

    ProgressTracker progress(length, onProgress);
    // Progress for the offsets with indices in [first, end), none of which reports.
    const auto scannedRange = [&](std::uint64_t first, std::uint64_t end) {
        if (first < end) {
            progress.ScannedRange(first * stepSize, (end - 1) * stepSize, stepSize);
        }
    };
    for (std::uint32_t number = 0;; ++number) {
        ring.AwaitBatch(number);
        // Returning stops the workers (Workers) before the ring goes.
        if (reports.Cancelled()) {
            return;
        }
        const ScanBatches::Batch batch = ring.Batch(number);
        const BatchHit* const hits = ring.Results(number);
        const char* const text = ring.Text(number).data();
        std::uint64_t next = batch.first;
        std::uint32_t textStart = 0;
        for (std::uint64_t h = 0; h < ring.Hits(number); ++h) {
            const BatchHit& hit = hits[h];
            scannedRange(next, hit.index);
            const std::uint64_t offset = hit.index * stepSize;
            const std::string_view hitText =
                sink ? std::string_view(text + textStart, hit.textEnd - textStart) : std::string_view();
            if (reports.Cancelled() || !reports.Deliver(offset, hit.length, hit.entropy, hitText)) {
                return;
            }
            textStart = hit.textEnd;
            progress.Scanned(offset);
            next = hit.index + 1;
        }
        const std::uint64_t end = batch.first + batch.count;
        scannedRange(next, end);
        ring.Release(number);
        if (end == offsets) {
            return;
        }
    }
}

}  // namespace kestrel
