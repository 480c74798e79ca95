#pragma once

#include <cstdint>
#include <span>

namespace kestrel {

// EndOfRun, with a long run looked along by threads pool workers and the calling thread at once. The first
// 64 KiB are looked along alone: most runs end within them, sooner than workers could be woken.
std::uint64_t ParallelEndOfRun(std::span<const std::uint8_t> bytes, std::uint64_t from, std::uint64_t limit,
                               unsigned threads);

}  // namespace kestrel
