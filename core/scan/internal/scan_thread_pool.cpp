/*
 * Hands out pools of persistent worker threads and runs one job at a time on each. Start publishes
 * the job and signals its workers, Serve runs the calls, and the last to finish releases Wait. The
 * next Start must follow that Wait, because workers read the job's fields without a lock.
 */
#include "core/scan/internal/scan_thread_pool.h"

namespace kestrel {

ScanThreadPool::Lease ScanThreadPool::Acquire() {
    // Destroyed at exit, each pool joining its threads; never shrinks before.
    static std::mutex poolsMutex;
    static std::vector<std::unique_ptr<ScanThreadPool>> pools;
    const std::lock_guard lock(poolsMutex);
    for (const auto& pool : pools) {
        std::unique_lock held(pool->leased_, std::try_to_lock);
        if (held.owns_lock()) {
            return Lease(*pool, std::move(held));
        }
    }
    pools.push_back(std::make_unique<ScanThreadPool>());
    return Lease(*pools.back(), std::unique_lock(pools.back()->leased_));
}

ScanThreadPool::~ScanThreadPool() {
    // Set before the signals, or a woken worker could find no stop and sleep again.
    stopping_.store(true);
    for (const auto& worker : workers_) {
        // Any value other than the next job's wakes the worker to see that the pool stops.
        worker->job.Set(UINT32_MAX);
    }
    for (const auto& worker : workers_) {
        worker->thread.join();
    }
}

void ScanThreadPool::Start(unsigned count, const std::function<void(unsigned)>& work) {
    while (workers_.size() < count) {
        auto worker = std::make_unique<Worker>();
        const auto index = static_cast<unsigned>(workers_.size());
        worker->thread = std::thread([this, index, &served = *worker] { Serve(index, served); });
        workers_.push_back(std::move(worker));
    }
    work_ = &work;
    ++jobNumber_;
    if (count == 0) {
        done_.Set(jobNumber_);
        return;
    }
    // Stored before any signal, since a worker may finish and decrement at once.
    running_.store(count);
    for (unsigned index = 0; index < count; ++index) {
        Worker& worker = *workers_[index];
        // Counted per worker, as smaller jobs pass some over: after jobs of 4, 2 and 4 workers,
        // index 3 has been given 2.
        worker.job.Set(++worker.given);
    }
}

void ScanThreadPool::Wait() {
    done_.Await(jobNumber_, [] { return false; });
}

void ScanThreadPool::Serve(unsigned index, Worker& worker) {
    for (std::uint32_t taken = 1;; ++taken) {
        if (!worker.job.Await(taken, [this] { return stopping_.load(); })) {
            return;
        }
        const std::uint32_t job = jobNumber_;
        (*work_)(index);
        // fetch_sub returns the earlier value, so 1 marks the last call.
        if (running_.fetch_sub(1) == 1) {
            done_.Set(job);
        }
    }
}

}  // namespace kestrel
