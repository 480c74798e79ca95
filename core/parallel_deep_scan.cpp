#include "core/parallel_deep_scan.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/scan_steps.h"
#include "core/window_scanner.h"
#include "core/wrapping.h"

namespace kestrel {
namespace {

// Batches in flight per worker; with the batch size this bounds the result buffers.
constexpr std::uint64_t kSlotsPerWorker = 4;

// Offsets per batch: about 2^18 window bytes of work, so that handing a batch over costs little beside it.
std::uint64_t BatchOffsets(std::uint32_t chunkSize) {
    return std::clamp<std::uint64_t>((std::uint64_t{1} << 18) / std::max<std::uint32_t>(chunkSize, 1), 64,
                                     4096);
}

class BatchRing {
  public:
    BatchRing(std::uint64_t batches, std::uint64_t batchOffsets, std::uint64_t slots)
        : batches_(batches), slots_(slots), results_(slots * batchOffsets), done_(slots, kNone) {}

    // The next batch for a worker, once its slot is free; false when none is left or the scan stopped.
    bool Take(std::uint64_t& batch) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return stopped_ || next_ >= batches_ || next_ < consumed_ + slots_; });
        if (stopped_ || next_ >= batches_) {
            return false;
        }
        batch = next_++;
        return true;
    }
    ScanHit* Slot(std::uint64_t batch, std::uint64_t batchOffsets) {
        return results_.data() + (batch % slots_) * batchOffsets;
    }
    void Finish(std::uint64_t batch) {
        {
            std::lock_guard lock(mutex_);
            done_[batch % slots_] = batch;
        }
        ready_.notify_one();
    }
    // Waits until batch is scanned.
    void Await(std::uint64_t batch) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return done_[batch % slots_] == batch; });
    }
    // Frees the slot of batch, whose results have been reported.
    void Release(std::uint64_t batch) {
        {
            std::lock_guard lock(mutex_);
            consumed_ = batch + 1;
        }
        space_.notify_all();
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        space_.notify_all();
    }

  private:
    static constexpr std::uint64_t kNone = UINT64_MAX;
    const std::uint64_t batches_;
    const std::uint64_t slots_;
    std::vector<ScanHit> results_;
    std::vector<std::uint64_t> done_;
    std::uint64_t next_ = 0;
    std::uint64_t consumed_ = 0;
    bool stopped_ = false;
    std::mutex mutex_;
    std::condition_variable space_;
    std::condition_variable ready_;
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
    if (length == 0 || stepSize == 0) {
        return;
    }
    const std::uint64_t offsets = (std::uint64_t{length} - 1) / stepSize + 1;
    const std::uint64_t batchOffsets = BatchOffsets(chunkSize);
    const std::uint64_t batches = (offsets - 1) / batchOffsets + 1;
    const auto workerCount = static_cast<unsigned>(std::min<std::uint64_t>(threads, batches));
    const WindowLogTable table(WindowScanner::TableWindow(view, chunkSize));
    BatchRing ring(batches, batchOffsets, kSlotsPerWorker * workerCount);

    Workers workers(ring);
    workers.Start(workerCount, [&] {
        WindowScanner scanner(view, chunkSize, threshold, table);
        std::uint64_t batch = 0;
        while (ring.Take(batch)) {
            ScanHit* const hits = ring.Slot(batch, batchOffsets);
            const std::uint64_t first = batch * batchOffsets;
            const std::uint64_t count = std::min(batchOffsets, offsets - first);
            for (std::uint64_t i = 0; i < count; ++i) {
                hits[i] = scanner.Scan((first + i) * stepSize);
            }
            ring.Finish(batch);
        }
    });

    ProgressTracker progress(length, onProgress);
    for (std::uint64_t batch = 0; batch < batches; ++batch) {
        ring.Await(batch);
        const ScanHit* const hits = ring.Slot(batch, batchOffsets);
        const std::uint64_t first = batch * batchOffsets;
        const std::uint64_t count = std::min(batchOffsets, offsets - first);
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
