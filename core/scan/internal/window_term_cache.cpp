/*
 * Adds up the entropy terms of the values present, taking counts below kCounts from a per-thread
 * table and the rest from EntropyTerm. Row finds the length's row, clearing it if another length
 * held it, and Entropy fills in terms as it meets them.
 */
#include "core/scan/internal/window_term_cache.h"

#include <algorithm>
#include <bit>

#include "core/entropy_term.h"

namespace kestrel {

WindowTermCache::WindowTermCache() : lengths_(kRows, 0), terms_(std::size_t{kRows} * kCounts, 1.0) {}

// The reference ends with the calling thread, and the table has no lock, so no other thread may
// use it.
WindowTermCache& WindowTermCache::ForThisThread() {
    thread_local WindowTermCache cache;
    return cache;
}

double* WindowTermCache::Row(std::uint32_t length) {
    const std::uint32_t row = length % kRows;
    double* const terms = terms_.data() + std::size_t{row} * kCounts;
    // Lengths 5 and 1029 share row 5; a term depends on the length too, so changing between them
    // discards the row.
    if (lengths_[row] != length) {
        lengths_[row] = length;
        std::fill(terms, terms + kCounts, 1.0);
    }
    return terms;
}

double WindowTermCache::Entropy(const std::uint32_t (&counts)[256], const std::uint64_t (&present)[4],
                                std::uint32_t length) {
    double* const row = Row(length);
    // The same subtractions in the same ascending order as EntropyFromCounts; only the terms are looked up.
    double h = 0.0;
    for (unsigned word = 0; word < 4; ++word) {
        for (std::uint64_t bits = present[word]; bits != 0; bits &= bits - 1) {
            const std::uint32_t count = counts[word * 64 + static_cast<unsigned>(std::countr_zero(bits))];
            double term;
            if (count < kCounts) {
                term = row[count];
                if (term > 0.0) {
                    term = EntropyTerm(count, length);
                    row[count] = term;
                }
            } else {
                term = EntropyTerm(count, length);
            }
            h = h - term;
        }
    }
    return h;
}

}  // namespace kestrel
