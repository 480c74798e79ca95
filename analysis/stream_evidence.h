#pragma once

#include "analysis/analysis.h"
#include "formats/byte_source.h"
#include "streams/stream_decode.h"

namespace kestrel::analysis {

// What the trial decodes of one file may cost: each decode within `limits` (its input also within its
// stretch), and at most `budget` decoded bytes over the whole file, after which no stretch is tried.
struct StreamProbe {
    streams::DecodeLimits limits{.maxInput = std::uint64_t{1} << 30,
                                 .maxOutput = std::uint64_t{64} << 20,
                                 .keepOutput = 0,
                                 .maxMemory = std::uint64_t{128} << 20};
    std::uint64_t budget = std::uint64_t{256} << 20;
    // How far around a stretch's start a header is looked for (its edge is placed within a few bytes).
    std::uint64_t near = 16;
};

// Looks for a compressed stream at the start of every section, overlay and raw region judged compressed or
// random, and of every high stretch inside them; a stream that a trial decode confirms makes the region or
// stretch compressed, with the stream and its decoded size in the reasons. A decode stopped at its output cap
// (a decompression bomb, or more than a trial decode reads) adds a warning to the map.
void AddStreamEvidence(FileAnalysis& analysis, formats::ByteSource& source, const StreamProbe& probe = {});

}  // namespace kestrel::analysis
