#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace kestrel::bench {

// bytes_per_second from the bytes measured in one iteration.
inline void SetBytes(benchmark::State& state, std::size_t perIteration) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(perIteration));
}

// items_per_second from the items (offsets scanned) of one iteration.
inline void SetItems(benchmark::State& state, std::size_t perIteration) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(perIteration));
}

}  // namespace kestrel::bench
