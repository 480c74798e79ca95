#pragma once

// Costs compared with plain work on the same machine, never with a clock's absolute reading: a test states
// that an operation costs at most a generous multiple of work whose cost it is meant to track. The cost is
// the process's CPU time, not the wall clock's, so that a busy machine preempting the test does not count.

#include <time.h>

#include <algorithm>

namespace kestrel::testing {

inline double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The shortest of a few runs of work, in seconds: the run least disturbed by the rest of the machine.
template <typename Work>
double FastestSeconds(Work&& work, int runs = 3) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double start = ProcessCpuSeconds();
        work();
        best = std::min(best, ProcessCpuSeconds() - start);
    }
    return best;
}

}  // namespace kestrel::testing
