#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/wide_counts.h"

namespace kestrel::stats {

// Binary data written as text in one of the usual alphabets, recognised from the byte counts: the name of
// the encoding and the deciding sentence.
struct Encoding {
    std::string name;  // "base64", "URL-safe base64", "base32", "hex", "Intel HEX", "S-records", ...
    std::string reason;
};

// The encoding whose alphabet holds at least kEncodedShare of the block's bytes and whose structure the
// counts show (line marks, the spread of symbols), if any.
std::optional<Encoding> EncodingOf(const WideCounts& counts, std::uint64_t length, int distinct);

}  // namespace kestrel::stats
