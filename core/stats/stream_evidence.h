#pragma once

#include <cstdint>
#include <string>

#include "core/stats/verdict.h"

namespace kestrel::stats {

// A compressed stream found by its header at or near the start of a high-entropy stretch and confirmed by a
// trial decode with the format's own library: the strongest evidence that the stretch is compressed, which
// its statistics alone (xz and brotli output pass every test of randomness) cannot give.
struct StreamEvidence {
    std::string format;             // "gzip", "xz", ...
    std::uint64_t offset = 0;       // where the stream starts, in file offsets
    std::uint64_t decodedSize = 0;  // what the trial decode produced
    bool atLeast = false;  // the decode stopped at its cap (or the stretch's end) before the stream's
};

// "xz stream at 0x1A2B, decodes to 1.2 MiB" (or "to at least 64.0 MiB" when the decode stopped early).
std::string StreamReason(const StreamEvidence& evidence);

// Whether a stream is looked for in a block of that verdict: high entropy, and also code and data, which
// weak compressors' output (lz4, deflate of low level) resembles; never text, encoded text or padding.
bool Probed(Verdict verdict);

// A judgement that Probed admits becomes compressed, the stream's sentence first and the statistics' reasons
// after it. Any other judgement is left as it is.
void AddStreamEvidence(Judgement& judgement, const StreamEvidence& evidence);

}  // namespace kestrel::stats
