#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "core/stats/stream_evidence.h"
#include "formats/file_map.h"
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

// Looks for a compressed stream at the start of a region judged compressed, random, code or data, and of
// every high stretch inside it. A stream that a trial decode confirms makes the region or stretch compressed,
// with the stream and its decoded size in the reasons; a decode stopped at its output cap (a decompression
// bomb, or more than a trial decode reads) leaves a warning for the map.
class StreamProber {
  public:
    explicit StreamProber(streams::ReadAt read, StreamProbe probe = {});

    void Probe(const formats::Region& region, RegionResult& result);
    const std::vector<std::string>& warnings() const { return warnings_; }

  private:
    std::optional<stats::StreamEvidence> At(std::uint64_t floor, std::uint64_t start, std::uint64_t end);

    streams::ReadAt read_;
    StreamProbe probe_;
    std::uint64_t spent_ = 0;
    std::vector<std::string> warnings_;
};

}  // namespace kestrel::analysis
