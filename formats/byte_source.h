#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestrel::formats {

// Where the map reads a file's bytes from: positioned reads, so that files of any size are read in pieces
// into bounded buffers and never held whole in memory.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // The length when the source was opened; the map reads nothing past it.
    virtual std::uint64_t Size() const = 0;
    // Reads into.size() bytes at offset; returns how many arrived. Fewer than asked for, inside Size(), means
    // the source can no longer be read as it was (an error, or a file that shrank).
    virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
    // False once the source is known to differ from what it was when opened (its length or time of change).
    virtual bool Unchanged() { return true; }
};

// A regular file opened for reading, or why it could not be: a missing or unreadable file, a directory, a
// FIFO or a device is refused without blocking.
struct OpenedSource {
    std::unique_ptr<ByteSource> source;
    std::string error;  // set when source is null
};
OpenedSource OpenFileSource(const std::string& path);

// Bytes already in memory, not copied: they must outlive the source.
std::unique_ptr<ByteSource> MemorySource(std::span<const std::uint8_t> bytes);

}  // namespace kestrel::formats
