/*
 * Finds the end of a run on the calling thread first and, if the run goes on, cuts the remaining
 * bytes into pieces that pool workers and the caller compare with the run's value. Each piece
 * writes its own slot of a shared vector, and the slots are read in order once the workers are
 * done.
 */
#include "core/parallel_run.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "core/byte_runs.h"
#include "core/scan_thread_pool.h"

namespace kestrel {
namespace {

constexpr std::uint64_t kAlone = 16 * 1024;
// Shorter pieces than this are not worth a worker.
constexpr std::uint64_t kPiece = 16 * 1024;

}  // namespace

std::uint64_t ParallelEndOfRun(std::span<const std::uint8_t> bytes, std::uint64_t from, std::uint64_t limit,
                               unsigned threads) {
    const std::uint64_t alone = std::min(limit, from + kAlone);
    const std::uint64_t end = EndOfRun(bytes, from, alone);
    if (end < alone || alone == limit) {
        return end;
    }
    // An empty stretch (from == limit) has already returned above, so this byte exists.
    const std::uint8_t value = bytes[from];
    const std::uint64_t rest = limit - alone;
    // With 40,000 bytes left and at least 2 threads this gives 2 pieces of 20,000 bytes.
    const auto pieces =
        static_cast<unsigned>(std::clamp<std::uint64_t>(rest / kPiece, 1, std::clamp(threads, 1u, 8u)));
    if (pieces == 1) {
        return FirstDifferent(bytes, alone, limit, value);
    }
    // The run ends in the first piece with a differing byte. The calling thread looks along the last piece.
    const auto pieceStart = [&](unsigned k) { return alone + rest * k / pieces; };
    std::vector<std::uint64_t> ends(pieces);
    const std::function<void(unsigned)> look = [&](unsigned k) {
        ends[k] = FirstDifferent(bytes, pieceStart(k), pieceStart(k + 1), value);
    };
    {
        ScanThreadPool& pool = ScanThreadPool::Instance();
        const std::lock_guard lock(pool.jobs());
        pool.Start(pieces - 1, look);
        look(pieces - 1);
        pool.Wait();
    }
    // Later pieces may also stop early, at bytes past the run's end, so the lowest such piece
    // decides.
    for (unsigned k = 0; k < pieces; ++k) {
        if (ends[k] < pieceStart(k + 1)) {
            return ends[k];
        }
    }
    return limit;
}

}  // namespace kestrel
