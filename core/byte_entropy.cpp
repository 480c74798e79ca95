/*
 * Measures a block by counting its byte values and handing the 256 counts to EntropyOfCounts.
 * Callers that keep their own counts enter at EntropyFromCounts and share the same summation.
 */
#include "core/byte_entropy.h"

#include <limits>
#include <span>

#include "core/byte_counts.h"
#include "core/entropy_term.h"

namespace kestrel {

double EntropyFromCounts(const std::uint32_t (&counts)[256], std::uint32_t length) {
    return EntropyOfCounts(std::span<const std::uint32_t, 256>(counts), length);
}

double ByteEntropy(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t counts[256];
    CountBytes(std::span<const std::uint8_t>(data, data == nullptr ? 0 : length), counts);
    return EntropyFromCounts(counts, length);
}

double ByteEntropy(ByteView bytes) {
    // Blocks handed to the measure are below 4 GiB: sources refuse larger files.
    const auto span = bytes.span();
    // Without this test the cast below would drop the high bits: a size of 2^32 + 1 would be
    // measured as 1 byte.
    if (span.size() > std::numeric_limits<std::uint32_t>::max()) {
        return 0.0;
    }
    return ByteEntropy(span.data(), static_cast<std::uint32_t>(span.size()));
}

}  // namespace kestrel
