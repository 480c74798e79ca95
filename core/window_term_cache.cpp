/*
 * Computes a window's byte entropy from its counts by subtracting one term per value present,
 * keeping each term under its length and count for reuse; pairs outside the table go straight to
 * EntropyTerm.
 */
#include "core/window_term_cache.h"

#include <algorithm>

#include "core/entropy_term.h"

namespace kestrel {

WindowTermCache::WindowTermCache(std::uint32_t maxWindow)
    : lengths_(std::min(maxWindow, kLengths)), terms_((std::size_t{lengths_} + 1) * kCounts) {}

double WindowTermCache::Term(std::uint32_t count, std::uint32_t length) {
    if (length > lengths_ || count >= kCounts) {
        return EntropyTerm(count, length);
    }
    double& term = terms_[std::size_t{length} * kCounts + count];
    // The table starts out as zeros, so 0.0 marks a term not yet computed; a term that is itself
    // zero is merely computed again.
    if (term == 0.0) {
        term = EntropyTerm(count, length);
    }
    return term;
}

double WindowTermCache::Entropy(const std::uint32_t (&counts)[256], std::uint32_t length) {
    // The same subtractions in the same order as EntropyFromCounts; only the terms are looked up.
    double h = 0.0;
    for (int v = 0; v < 256; ++v) {
        if (counts[v] != 0) {
            h = h - Term(counts[v], length);
        }
    }
    return h;
}

}  // namespace kestrel
