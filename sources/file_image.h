#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sources/file_access.h"

namespace kestrel {

// Frees a file image the way it was allocated: from the heap, or a mapping of its own.
struct FileImageFree {
    void* mapping = nullptr;  // null for a heap block
    std::size_t mappedLength = 0;
    void operator()(std::uint8_t* bytes) const;
};

// The block that holds a file's bytes.
using FileImage = std::unique_ptr<std::uint8_t[], FileImageFree>;

// A block of at least size bytes (one byte at least) for a file's image; null when there is no room. Small
// images come from the heap. Large ones are a mapping of their own, backed by huge pages where the kernel
// allows and made present at once, so that reading a file into it costs about what streaming the file
// through a small buffer costs, instead of one page fault per 4 KiB.
FileImage AllocateFileImage(std::size_t size);

// Reads file from its current position to its end into image, whose first expected bytes it fills first;
// image may be replaced by a larger one when the file holds more (a file system that reports a length of 0,
// as /proc does, or a file that grows while it is read). size becomes the number of bytes in image.
enum class ImageRead { kComplete, kShort, kTooLarge, kNoRoom };
ImageRead ReadFileImage(OpenFile& file, std::uint64_t expected, FileImage& image, std::uint64_t& size,
                        std::uint64_t limit);

}  // namespace kestrel
