#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/byte_source.h"
#include "formats/file_map.h"

namespace kestrel::formats {

// Reads the file once, in order, and sets every region's entropy and truncated flag, and the whole file's
// entropy. False when the source delivered fewer bytes than its size.
bool MeasureRegions(ByteSource& source, std::span<Region* const> regions, std::size_t bufferSize,
                    PassObserver* observer, double& fileEntropy, PassReader* reader = nullptr);

}  // namespace kestrel::formats
