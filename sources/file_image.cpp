#include "sources/file_image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

namespace kestrel {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a heap block costs less than a mapping of its own.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
// What is read at a time past the length the file system reported.
constexpr std::size_t kProbe = std::size_t{64} << 10;

FileImage HeapImage(std::size_t size) {
    return FileImage(new (std::nothrow) std::uint8_t[std::max<std::size_t>(size, 1)]);
}

FileImage MappedImage(std::size_t size) {
    // Whole huge pages, plus one so that the start can be moved onto a huge-page boundary.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t mapped = rounded + kHugePage;
    void* const raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return HeapImage(size);
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    const std::size_t head = aligned - start;
    if (head != 0) {
        ::munmap(raw, head);
    }
    if (mapped - head != rounded) {
        ::munmap(reinterpret_cast<void*>(aligned + rounded), mapped - head - rounded);
    }
    void* const image = reinterpret_cast<void*>(aligned);
    // Both are requests: without transparent huge pages (or on kernels before 5.14, which lack
    // MADV_POPULATE_WRITE) the pages still arrive, one fault at a time, as the file is read into them.
    ::madvise(image, rounded, MADV_HUGEPAGE);
    ::madvise(image, rounded, MADV_POPULATE_WRITE);
    return FileImage(static_cast<std::uint8_t*>(image), FileImageFree{image, rounded});
}

// A larger image holding the first size bytes of image.
FileImage Grown(const FileImage& image, std::uint64_t size, std::uint64_t capacity) {
    FileImage larger = AllocateFileImage(static_cast<std::size_t>(capacity));
    if (larger != nullptr) {
        std::memcpy(larger.get(), image.get(), static_cast<std::size_t>(size));
    }
    return larger;
}

}  // namespace

void FileImageFree::operator()(std::uint8_t* bytes) const {
    if (mapping != nullptr) {
        ::munmap(mapping, mappedLength);
    } else {
        delete[] bytes;
    }
}

FileImage AllocateFileImage(std::size_t size) {
    return size < kMappedFrom ? HeapImage(size) : MappedImage(size);
}

ImageRead ReadFileImage(OpenFile& file, std::uint64_t expected, FileImage& image, std::uint64_t& size,
                        std::uint64_t limit) {
    const auto free = [&](std::uint64_t capacity) {
        return std::span(image.get(), static_cast<std::size_t>(capacity))
            .subspan(static_cast<std::size_t>(size));
    };
    size = file.Read(image.get(), expected);
    if (size != expected) {
        return ImageRead::kShort;
    }
    // Usually the end: one read that delivers nothing. The image grows only for a file that holds more.
    std::uint8_t probe[kProbe];
    std::uint64_t capacity = expected;
    for (;;) {
        const std::uint64_t got = file.Read(probe, sizeof probe);
        if (got == 0) {
            return ImageRead::kComplete;
        }
        if (got > limit - size) {
            return ImageRead::kTooLarge;
        }
        if (got > capacity - size) {
            capacity = std::min(limit, std::max<std::uint64_t>(2 * (size + got), kProbe));
            FileImage larger = Grown(image, size, capacity);
            if (larger == nullptr) {
                return ImageRead::kNoRoom;
            }
            image = std::move(larger);
        }
        std::memcpy(free(capacity).data(), probe, static_cast<std::size_t>(got));
        size += got;
        // Read straight into the image while it has room.
        size += file.Read(free(capacity).data(), capacity - size);
    }
}

}  // namespace kestrel
