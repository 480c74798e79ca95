#include "core/scan/internal/allowed_processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace kestrel {

unsigned AllowedProcessors() {
    // The mask must be as large as the kernel's: grow it while the kernel refuses it as too small.
    for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
        cpu_set_t* const set = CPU_ALLOC(processors);
        if (set == nullptr) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read) {
            return static_cast<unsigned>(std::max(count, 1));
        }
        if (errno != EINVAL) {
            break;
        }
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace kestrel
