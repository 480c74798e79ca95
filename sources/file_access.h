#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kestrel {

// An open file, closed when destroyed.
class OpenFile {
  public:
    virtual ~OpenFile() = default;
    virtual std::uint64_t Length() = 0;
    // Reads up to count bytes from the current position; returns how many arrived.
    virtual std::uint64_t Read(std::uint8_t* into, std::uint64_t count) = 0;
};

// How the sources reach the file system: a seam that tests replace to simulate short reads.
class FileAccess {
  public:
    virtual ~FileAccess() = default;
    // Opens a regular file for reading, shared with other readers and writers; null when it cannot. Never
    // blocks: a FIFO, a device or a directory is refused without waiting.
    virtual std::unique_ptr<OpenFile> Open(const std::string& path) const = 0;
};

// The platform's file access.
const FileAccess& SystemFileAccess();

}  // namespace kestrel
