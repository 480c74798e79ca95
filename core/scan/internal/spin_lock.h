#pragma once

#include <atomic>
#include <thread>

#include "core/scan/internal/cpu_relax.h"

namespace kestrel {

// A lock for sections of a few microseconds that many threads take in turn: a waiter looks at it for a while
// before it yields its processor, instead of sleeping in the kernel and paying a wake-up for each hand-over.
class SpinLock {
  public:
    void lock() {
        for (unsigned spins = 0; locked_.exchange(true, std::memory_order_acquire);) {
            while (locked_.load(std::memory_order_relaxed)) {
                if (++spins < kSpins) {
                    CpuRelax();
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

  private:
    static constexpr unsigned kSpins = 4096;
    std::atomic<bool> locked_{false};
};

}  // namespace kestrel
