#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/scan/internal/cpu_relax.h"

namespace kestrel {

// A number that threads wait for. Setting it wakes sleepers only when there are any, so that a hand-over
// between threads that are busy anyway costs no system call. One cache line each, so that workers finishing
// neighbouring slots do not contend for one line.
class alignas(64) Signal {
  public:
    // How long Await looks before it sleeps.
    explicit Signal(std::chrono::microseconds spin = std::chrono::microseconds(200)) : spin_(spin) {}

    void Set(std::uint32_t value) {
        value_.store(value);
        if (sleepers_.load() != 0) {
            value_.notify_all();
        }
    }
    // Waits until the number is wanted; false when stopped() says to give up first.
    template <typename Stopped>
    bool Await(std::uint32_t wanted, Stopped stopped) {
        // Batches often take tens of microseconds, less than waking a sleeping thread costs: look again for a
        // while before sleeping.
        const auto spinUntil = std::chrono::steady_clock::now() + spin_;
        for (unsigned spins = 1;; ++spins) {
            if (value_.load(std::memory_order_acquire) == wanted) {
                return true;
            }
            if (spins % 64 == 0 && (stopped() || std::chrono::steady_clock::now() > spinUntil)) {
                break;
            }
            CpuRelax();
        }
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
    std::chrono::microseconds spin_;
    std::atomic<std::uint32_t> value_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace kestrel
