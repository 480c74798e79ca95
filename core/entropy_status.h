#pragma once

#include <cstdint>

namespace kestrel {

// How a source reports failure; held in a signed 32-bit field.
enum EntropyStatus : std::int32_t {
    kEntropyOk = 0,
    kEntropyRangeError = 1,
    kEntropyOpenError = 2,
    kEntropyReadError = 3,
    kEntropyFormatError = 4,
};

}  // namespace kestrel
