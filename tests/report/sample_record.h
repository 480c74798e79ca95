#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tests/sources/fixture_bytes.h"

namespace kestrel::testing {

// The bytes of a made-up executable of 104 KiB and the record that the map and the verdicts give for it:
// headers, a one-byte section, code with a 256-byte random spike, text, padding, a random section, data,
// an encoded overlay and a segment over the sections, each region with its entropy, verdict, reasons, a few
// statistics and segments. `packed` replaces the code section with random bytes, as a packer would;
// without `verdicts` the record is what the map alone gives.
struct SampleFile {
    Bytes bytes;
    nlohmann::json record;
};

struct SampleOptions {
    bool packed = false;
    bool verdicts = true;
};

SampleFile MakeSample(const std::string& path, SampleOptions options = {});

// Offsets of the sample's parts that tests look at.
inline constexpr std::uint64_t kSampleTinyOffset = 0x400;
inline constexpr std::uint64_t kSampleTextOffset = 0x1000;
inline constexpr std::uint64_t kSampleTextSize = 0x8000;
inline constexpr std::uint64_t kSampleSpikeOffset = 0x5000;

}  // namespace kestrel::testing
