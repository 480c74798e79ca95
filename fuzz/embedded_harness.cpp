// The signature scan over any bytes: its hits lie inside the input, in order, none overlapping another,
// within the hit cap, and the trial decodes within their budget.
#include "embedded/embedded_scan.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/harness.h"

namespace kestrel::fuzz {

void FuzzEmbedded(std::span<const std::uint8_t> input) {
    embedded::ScanOptions options;
    options.maxHits = 64;
    options.decode.maxOutput = 64 * 1024;
    options.decode.maxMemory = 8 << 20;
    options.decodeBudget = 256 * 1024;
    const embedded::ScanResult result = embedded::ScanBytes(ByteView(input), options);
    FuzzCheck(result.hits.size() <= options.maxHits, "the hit cap holds");
    std::uint64_t claimed = 0;
    std::uint64_t decoded = 0;
    for (const embedded::Hit& hit : result.hits) {
        FuzzCheck(hit.size > 0 && hit.offset >= claimed, "hits are in order and apart");
        FuzzCheck(hit.offset <= input.size() && hit.size <= input.size() - hit.offset,
                  "a hit lies in the input");
        FuzzCheck(!hit.format.empty(), "a hit names its format");
        claimed = hit.offset + hit.size;
        decoded += hit.stream ? hit.stream->decodedSize : 0;
    }
    FuzzCheck(decoded <= options.decodeBudget, "the decode budget holds");
}

}  // namespace kestrel::fuzz
