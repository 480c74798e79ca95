#include "core/parallel_deep_scan.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/scan_steps.h"
#include "core/scan_thread_pool.h"
#include "core/window_scanner.h"
#include "core/wrapping.h"

namespace kestrel {
namespace {

constexpr std::uint64_t kMaxBatchOffsets = 8192;
// Batches in flight: up to 16 per worker, so that workers seldom wait for the reporting thread, within 4 MiB
// of results.
constexpr std::uint64_t kSlotsPerWorker = 16;
constexpr std::uint64_t kRingBytes = std::uint64_t{4} << 20;

std::uint32_t RingSlots(unsigned workers, std::uint64_t batchOffsets) {
    const std::uint64_t byMemory = kRingBytes / (batchOffsets * sizeof(ScanHit));
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(byMemory, 2 * std::uint64_t{workers}, kSlotsPerWorker * workers));
}

// Offsets per batch: about 2^20 window bytes of work, so that handing a batch over costs little beside it,
// yet at least 16 batches per worker, so that the workers finish together.
std::uint64_t BatchOffsets(std::uint64_t offsets, std::uint32_t chunkSize, unsigned workers) {
    const std::uint64_t byWork = (std::uint64_t{1} << 20) / std::max<std::uint32_t>(chunkSize, 1);
    const std::uint64_t byBalance = (offsets - 1) / (std::uint64_t{16} * workers) + 1;
    return std::clamp<std::uint64_t>(std::min(byWork, byBalance), 16, kMaxBatchOffsets);
}

// A number that threads wait for. Setting it wakes sleepers only when there are any, so that a hand-over
// between threads that are busy anyway costs no system call.
class Signal {
  public:
    void Set(std::uint32_t value) {
        value_.store(value);
        if (sleepers_.load() != 0) {
            value_.notify_all();
        }
    }
    // Waits until the number is wanted; false when stopped() says to give up first.
    template <typename Stopped>
    bool Await(std::uint32_t wanted, Stopped stopped) {
        for (;;) {
            const std::uint32_t seen = value_.load();
            if (seen == wanted) {
                return true;
            }
            if (stopped()) {
                return false;
            }
            // A Set after the load above either sees this sleeper or changes the value that wait checks.
            sleepers_.fetch_add(1);
            value_.wait(seen);
            sleepers_.fetch_sub(1);
        }
    }

  private:
    std::atomic<std::uint32_t> value_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

// A ring of result buffers. Slot s holds batches s, s + slots, s + 2 * slots, ...: its ticket says which
// batch may be written into it next, its done signal which batch it holds.
class BatchRing {
  public:
    BatchRing(std::uint32_t slots, std::uint64_t batchOffsets)
        : slots_(slots),
          batchOffsets_(batchOffsets),
          results_(slots * batchOffsets),
          hits_(slots, 0),
          tickets_(new Signal[slots]),
          done_(new Signal[slots]) {
        for (std::uint32_t s = 0; s < slots; ++s) {
            tickets_[s].Set(s);
            done_[s].Set(kNone);
        }
    }

    ScanHit* Results(std::uint32_t batch) { return results_.data() + (batch % slots_) * batchOffsets_; }
    // How many of the batch's offsets report; written by the worker before Finish.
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
    const std::uint64_t batchOffsets_;
    std::vector<ScanHit> results_;
    std::vector<std::uint64_t> hits_;
    std::unique_ptr<Signal[]> tickets_;
    std::unique_ptr<Signal[]> done_;
    std::atomic<bool> stopped_{false};
};

// Stops the ring and waits for the workers however the reporting loop ends.
class Workers {
  public:
    explicit Workers(BatchRing& ring) : ring_(ring) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        if (started_) {
            ring_.Stop();
            ScanThreadPool::Instance().Wait();
        }
    }
    void Start(unsigned count, const std::function<void(unsigned)>& work) {
        ScanThreadPool::Instance().Start(count, work);
        started_ = true;
    }

  private:
    BatchRing& ring_;
    bool started_ = false;
};

}  // namespace

void ParallelDeepScan(ByteView view, std::uint32_t length, std::uint32_t address, std::uint32_t chunkSize,
                      std::uint32_t stepSize, double threshold, DeepResultCallback onResult,
                      DeepProgressCallback onProgress, unsigned threads) {
    if (length == 0 || stepSize == 0 || threads == 0) {
        return;
    }
    // The pool runs one job at a time.
    static std::mutex poolUser;
    const std::lock_guard lock(poolUser);
    const std::uint64_t offsets = (std::uint64_t{length} - 1) / stepSize + 1;
    const std::uint64_t batchOffsets = BatchOffsets(offsets, chunkSize, threads);
    // Below 2^32 / 16 batches: batch numbers fit the 32-bit atomics.
    const auto batches = static_cast<std::uint32_t>((offsets - 1) / batchOffsets + 1);
    const auto workerCount = static_cast<unsigned>(std::min<std::uint64_t>(threads, batches));
    const WindowLogTable table(WindowScanner::TableWindow(view, chunkSize));
    BatchRing ring(RingSlots(workerCount, batchOffsets), batchOffsets);
    std::atomic<std::uint32_t> next{0};

    const std::function<void(unsigned)> work = [&](unsigned) {
        WindowScanner scanner(view, chunkSize, stepSize, threshold, table);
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
    };
    Workers workers(ring);
    workers.Start(workerCount, work);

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
