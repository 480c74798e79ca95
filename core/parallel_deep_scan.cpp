#include "core/parallel_deep_scan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/scan_steps.h"
#include "core/window_scanner.h"
#include "core/wrapping.h"

namespace kestrel {
namespace {

// Batches in flight per worker; with the batch size this bounds the result buffers.
constexpr std::uint32_t kSlotsPerWorker = 4;
constexpr std::uint64_t kMaxBatchOffsets = 8192;

// Offsets per batch: about 2^20 window bytes of work, so that handing a batch over costs little beside it,
// yet at least 16 batches per worker, so that the workers finish together.
std::uint64_t BatchOffsets(std::uint64_t offsets, std::uint32_t chunkSize, unsigned workers) {
    const std::uint64_t byWork = (std::uint64_t{1} << 20) / std::max<std::uint32_t>(chunkSize, 1);
    const std::uint64_t byBalance = (offsets - 1) / (std::uint64_t{16} * workers) + 1;
    return std::clamp<std::uint64_t>(std::min(byWork, byBalance), 16, kMaxBatchOffsets);
}

// A ring of result buffers. Slot s holds batches s, s + slots, s + 2 * slots, ...: ticket says which batch
// may be written into it next, done which batch it holds. Waiting is on those atomics, so that a hand-over
// wakes only the one thread it concerns.
class BatchRing {
  public:
    BatchRing(std::uint32_t slots, std::uint64_t batchOffsets)
        : slots_(slots),
          batchOffsets_(batchOffsets),
          results_(slots * batchOffsets),
          hits_(slots, 0),
          tickets_(new std::atomic<std::uint32_t>[slots]),
          done_(new std::atomic<std::uint32_t>[slots]) {
        for (std::uint32_t s = 0; s < slots; ++s) {
            tickets_[s].store(s);
            done_[s].store(kNone);
        }
    }

    ScanHit* Results(std::uint32_t batch) { return results_.data() + (batch % slots_) * batchOffsets_; }
    // How many of the batch's offsets report; written by the worker before Finish.
    std::uint64_t& Hits(std::uint32_t batch) { return hits_[batch % slots_]; }

    // Worker side: false when the scan stopped before the slot of batch came free.
    bool AwaitSlot(std::uint32_t batch) {
        std::atomic<std::uint32_t>& ticket = tickets_[batch % slots_];
        for (std::uint32_t t = ticket.load(std::memory_order_acquire); t != batch;
             t = ticket.load(std::memory_order_acquire)) {
            if (stopped_.load()) {
                return false;
            }
            ticket.wait(t);
        }
        return true;
    }
    void Finish(std::uint32_t batch) {
        std::atomic<std::uint32_t>& done = done_[batch % slots_];
        done.store(batch, std::memory_order_release);
        done.notify_one();
    }

    // Reporting side.
    void AwaitBatch(std::uint32_t batch) {
        std::atomic<std::uint32_t>& done = done_[batch % slots_];
        for (std::uint32_t d = done.load(std::memory_order_acquire); d != batch;
             d = done.load(std::memory_order_acquire)) {
            done.wait(d);
        }
    }
    void Release(std::uint32_t batch) {
        std::atomic<std::uint32_t>& ticket = tickets_[batch % slots_];
        ticket.store(batch + slots_, std::memory_order_release);
        ticket.notify_all();
    }
    void Stop() {
        stopped_.store(true);
        for (std::uint32_t s = 0; s < slots_; ++s) {
            tickets_[s].store(kNone);
            tickets_[s].notify_all();
        }
    }

  private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    const std::uint32_t slots_;
    const std::uint64_t batchOffsets_;
    std::vector<ScanHit> results_;
    std::vector<std::uint64_t> hits_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> tickets_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> done_;
    std::atomic<bool> stopped_{false};
};

// Stops and joins the workers however the reporting loop ends.
class Workers {
  public:
    explicit Workers(BatchRing& ring) : ring_(ring) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        ring_.Stop();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    template <typename Work>
    void Start(unsigned count, Work work) {
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back(work);
        }
    }

  private:
    BatchRing& ring_;
    std::vector<std::thread> threads_;
};

}  // namespace

void ParallelDeepScan(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunkSize,
                      std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                      DeepProgressCallback onProgress, unsigned threads) {
    if (length == 0 || stepSize == 0 || threads == 0) {
        return;
    }
    const std::uint64_t offsets = (std::uint64_t{length} - 1) / stepSize + 1;
    const std::uint64_t batchOffsets = BatchOffsets(offsets, chunkSize, threads);
    // Below 2^32 / 16 batches: batch numbers fit the 32-bit atomics.
    const auto batches = static_cast<std::uint32_t>((offsets - 1) / batchOffsets + 1);
    const auto workerCount = static_cast<unsigned>(std::min<std::uint64_t>(threads, batches));
    const WindowLogTable table(WindowScanner::TableWindow(view, chunkSize));
    BatchRing ring(kSlotsPerWorker * workerCount, batchOffsets);
    std::atomic<std::uint32_t> next{0};

    Workers workers(ring);
    workers.Start(workerCount, [&] {
        WindowScanner scanner(view, chunkSize, threshold, table);
        for (std::uint32_t batch = next++; batch < batches; batch = next++) {
            if (!ring.AwaitSlot(batch)) {
                return;
            }
            ScanHit* const hits = ring.Results(batch);
            const std::uint64_t first = batch * batchOffsets;
            const std::uint64_t count = std::min(batchOffsets, offsets - first);
            std::uint64_t reporting = 0;
            for (std::uint64_t i = 0; i < count; ++i) {
                hits[i] = scanner.Scan((first + i) * stepSize);
                reporting += hits[i].length != 0 ? 1 : 0;
            }
            ring.Hits(batch) = reporting;
            ring.Finish(batch);
        }
    });

    ProgressTracker progress(length, onProgress);
    for (std::uint32_t batch = 0; batch < batches; ++batch) {
        ring.AwaitBatch(batch);
        const ScanHit* const hits = ring.Results(batch);
        const std::uint64_t first = std::uint64_t{batch} * batchOffsets;
        const std::uint64_t count = std::min(batchOffsets, offsets - first);
        if (ring.Hits(batch) == 0 || onResult == nullptr) {
            progress.ScannedRange(first * stepSize, (first + count - 1) * stepSize, stepSize);
            ring.Release(batch);
            continue;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t offset = (first + i) * stepSize;
            if (hits[i].length != 0 && onResult != nullptr) {
                onResult(WrappingAdd(address, static_cast<std::uint32_t>(offset)), hits[i].length,
                         hits[i].entropy);
            }
            progress.Scanned(offset);
        }
        ring.Release(batch);
    }
}

}  // namespace kestrel
