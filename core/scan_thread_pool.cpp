/*
 * Runs one job at a time on threads kept between jobs. Start publishes the job by raising
 * generation_, and Wait blocks until running_ is zero. The function is held by pointer, so it must
 * outlive the job, and each Start needs its Wait before the next.
 */
#include "core/scan_thread_pool.h"

namespace kestrel {

ScanThreadPool& ScanThreadPool::Instance() {
    static ScanThreadPool pool;
    return pool;
}

ScanThreadPool::~ScanThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    jobStarted_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void ScanThreadPool::Start(unsigned count, const std::function<void(unsigned)>& work) {
    std::lock_guard lock(mutex_);
    while (threads_.size() < count) {
        threads_.emplace_back([this, index = static_cast<unsigned>(threads_.size())] { Serve(index); });
    }
    work_ = &work;
    count_ = count;
    running_ = count;
    ++generation_;
    jobStarted_.notify_all();
}

void ScanThreadPool::Wait() {
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [&] { return running_ == 0; });
    work_ = nullptr;
}

void ScanThreadPool::Serve(unsigned index) {
    // Start holds the mutex until generation_ is raised, so a new thread starting from 0 sees the
    // job it was created for.
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        jobStarted_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) {
            return;
        }
        seen = generation_;
        // With 8 threads and a count of 3, threads 3 to 7 are not in running_ and must not lower
        // it.
        if (index >= count_) {
            continue;
        }
        const std::function<void(unsigned)>& work = *work_;
        lock.unlock();
        work(index);
        lock.lock();
        if (--running_ == 0) {
            jobDone_.notify_one();
        }
    }
}

}  // namespace kestrel
