#include "core/length_term_cache.h"

#include "core/entropy_term.h"

namespace kestrel {

LengthTermCache::LengthTermCache(std::uint32_t length) : length_(length) {
    terms_.fill(1.0);
}

double LengthTermCache::Term(std::uint32_t count) {
    if (count >= kCachedCounts) {
        return EntropyTerm(count, length_);
    }
    double& term = terms_[count];
    if (term > 0.0) {
        term = EntropyTerm(count, length_);
    }
    return term;
}

double LengthTermCache::Entropy(const std::uint32_t (&counts)[256]) {
    // The same subtractions in the same order as EntropyFromCounts; only the terms are looked up.
    double h = 0.0;
    for (int v = 0; v < 256; ++v) {
        if (counts[v] != 0) {
            h = h - Term(counts[v]);
        }
    }
    return h;
}

}  // namespace kestrel
