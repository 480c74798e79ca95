#include "analysis/memory_reserve.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace kestrel::analysis {
namespace {

// Enough for what unwinding a failed analysis or output may allocate. Sized when a record at the region cap
// was a tree about ten times its text; the record is written as text now, so this is generous.
constexpr std::size_t kReserveBytes = std::size_t{32} << 20;

std::mutex g_reserveMutex;
void* g_reserve = nullptr;

void GiveBackAndFail() {
    {
        const std::lock_guard lock(g_reserveMutex);
        std::free(g_reserve);
        g_reserve = nullptr;
    }
    throw std::bad_alloc();
}

}  // namespace

void HoldMemoryReserve() {
    static std::once_flag installed;
    std::call_once(installed, [] { std::set_new_handler(GiveBackAndFail); });
    RestoreMemoryReserve();
}

void RestoreMemoryReserve() {
    const std::lock_guard lock(g_reserveMutex);
    if (g_reserve == nullptr) {
        // malloc, not new: the new-handler is not involved, and a failure leaves the process without a
        // reserve.
        g_reserve = std::malloc(kReserveBytes);
    }
}

}  // namespace kestrel::analysis
