#include "core/length_term_cache.h"

#include "core/entropy_term.h"

namespace kestrel {

LengthTermCache::LengthTermCache(std::uint32_t length) : length_(length) {
    terms_.fill(1.0);
}

double LengthTermCache::ComputeTerm(std::uint32_t count) {
    const double term = EntropyTerm(count, length_);
    if (count < kCachedCounts) {
        terms_[count] = term;
    }
    return term;
}

double LengthTermCache::Entropy(const std::uint32_t (&counts)[256]) {
    // The same subtractions in the same order as EntropyFromCounts; only the terms are looked up.
    double h = 0.0;
    for (int v = 0; v < 256; ++v) {
        const std::uint32_t count = counts[v];
        if (count != 0) {
            // Once warm, the cached term; a term not yet computed is positive, as is every uncached count.
            const double cached = count < kCachedCounts ? terms_[count] : 1.0;
            h = h - (cached > 0.0 ? ComputeTerm(count) : cached);
        }
    }
    return h;
}

}  // namespace kestrel
