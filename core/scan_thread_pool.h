#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel {

// Worker threads kept from the first parallel scan to the end of the process, so that a scan pays neither
// for starting and joining threads nor for the kernel unmapping their memory each time.
class ScanThreadPool {
  public:
    static ScanThreadPool& Instance();

    ScanThreadPool() = default;
    ScanThreadPool(const ScanThreadPool&) = delete;
    ScanThreadPool& operator=(const ScanThreadPool&) = delete;
    ~ScanThreadPool();

    // Starts work(0) .. work(count - 1), each on its own pool thread. One job at a time: Wait for it before
    // the next Start. work must not throw and must outlive the job.
    void Start(unsigned count, const std::function<void(unsigned)>& work);
    // Returns when every call of the job has returned.
    void Wait();

  private:
    void Serve(unsigned index);

    std::mutex mutex_;
    std::condition_variable jobStarted_;
    std::condition_variable jobDone_;
    std::vector<std::thread> threads_;
    const std::function<void(unsigned)>* work_ = nullptr;
    unsigned count_ = 0;
    unsigned running_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

}  // namespace kestrel
