#include "report/alignment.h"

#include <algorithm>

namespace kestrel::report {

std::vector<Anchor> AlignmentAnchors(std::vector<Anchor> candidates, std::uint64_t sizeA,
                                     std::uint64_t sizeB) {
    std::erase_if(candidates,
                  [&](const Anchor& c) { return c.a == 0 || c.b == 0 || c.a >= sizeA || c.b >= sizeB; });
    // Sorted by a, and by b falling where a ties, so that a run rising strictly in b also rises strictly in
    // a.
    std::sort(candidates.begin(), candidates.end(),
              [](const Anchor& x, const Anchor& y) { return x.a != y.a ? x.a < y.a : x.b > y.b; });
    // The longest strictly rising run in b, by patience sorting: tails[k] is the candidate that ends the
    // best run of k + 1 found so far with the least b, and before[i] the candidate before i in its run.
    std::vector<std::size_t> tails;
    std::vector<std::size_t> before(candidates.size(), SIZE_MAX);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), candidates[i].b,
                                         [&](std::size_t t, std::uint64_t b) { return candidates[t].b < b; });
        if (at != tails.begin()) {
            before[i] = *(at - 1);
        }
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<Anchor> chain;
    for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = before[i]) {
        chain.push_back(candidates[i]);
    }
    chain.push_back({0, 0});
    std::reverse(chain.begin(), chain.end());
    if (sizeA != 0 || sizeB != 0) {
        chain.push_back({sizeA, sizeB});
    }
    return chain;
}

}  // namespace kestrel::report
