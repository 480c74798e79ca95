#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/scan/internal/spin_signal.h"

namespace kestrel {

// Worker threads kept from the first parallel scan to the end of the process, so that a scan pays neither
// for starting and joining threads nor for the kernel unmapping their memory each time. Each worker has a
// signal of its own, and looks at it for a while after a job before it sleeps: a job that follows soon
// after, or a short one, is taken up without a system call or a shared lock.
class ScanThreadPool {
  public:
    // A pool that no other scan is using, held until the lease goes. Scans on several threads at once each
    // get one of their own (made the first time that many run together, and kept), rather than take turns.
    class Lease {
      public:
        ScanThreadPool& pool() const { return *pool_; }

      private:
        friend class ScanThreadPool;
        Lease(ScanThreadPool& pool, std::unique_lock<std::mutex> held)
            : pool_(&pool), held_(std::move(held)) {}
        ScanThreadPool* pool_;
        std::unique_lock<std::mutex> held_;
    };
    static Lease Acquire();

    ScanThreadPool() = default;
    ScanThreadPool(const ScanThreadPool&) = delete;
    ScanThreadPool& operator=(const ScanThreadPool&) = delete;
    ~ScanThreadPool();

    // Starts work(0) .. work(count - 1), each on its own pool thread. One job at a time, by the holder of a
    // lease: Wait for it before the next Start. work must not throw and must outlive the job.
    void Start(unsigned count, const std::function<void(unsigned)>& work);
    // Returns when every call of the job has returned.
    void Wait();

  private:
    // Long enough to take up a job that follows a short one; short, so that workers left without work at the
    // end of a long job soon give their processors back to those still busy.
    static constexpr std::chrono::microseconds kSpin{50};

    struct Worker {
        Signal job{kSpin};        // how many jobs the worker has been given
        std::uint32_t given = 0;  // the same, on the starting thread's side
        std::thread thread;
    };

    void Serve(unsigned index, Worker& worker);

    std::mutex leased_;  // held by the pool's lease
    // Grown by Start only; each thread is handed its own entry, which never moves.
    std::vector<std::unique_ptr<Worker>> workers_;
    // Written by Start before it signals the job's workers, read by them after.
    const std::function<void(unsigned)>* work_ = nullptr;
    std::uint32_t jobNumber_ = 0;
    std::atomic<unsigned> running_{0};
    Signal done_{kSpin};  // the number of the last job whose calls have all returned
    std::atomic<bool> stopping_{false};
};

}  // namespace kestrel
