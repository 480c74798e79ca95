#pragma once

#include <cstdint>
#include <vector>

namespace kestrel::report {

// A pair of offsets taken to correspond: offset a of the first file and b of the second.
struct Anchor {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    bool operator==(const Anchor&) const = default;
};

// The anchors that map the second file's offsets onto the first's, piece by piece: (0, 0), then the longest
// run of candidates that rises strictly in both files (pairs that cross or lie outside either file are
// dropped), then (sizeA, sizeB). Offsets between two anchors map linearly.
std::vector<Anchor> AlignmentAnchors(std::vector<Anchor> candidates, std::uint64_t sizeA,
                                     std::uint64_t sizeB);

}  // namespace kestrel::report
