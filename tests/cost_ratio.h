#pragma once

// Costs compared with plain work on the same machine, never with a clock's absolute reading: a test states
// that an operation costs at most a generous multiple of work whose cost it is meant to track.

#include <algorithm>
#include <chrono>

namespace kestrel::testing {

// The shortest of a few runs of work, in seconds: the run least disturbed by the rest of the machine.
template <typename Work>
double FastestSeconds(Work&& work, int runs = 3) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace kestrel::testing
