#pragma once

#include <thread>

namespace kestrel {

// One step of a wait that looks at memory again and again: tells the processor, or failing that the
// scheduler, that this thread is only waiting.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace kestrel
