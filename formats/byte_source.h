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
    // the source can no longer be read as it was (an error, or a file that shrank). A map with threads
    // (MapOptions::scanThreads, the analysis's pass in pieces) calls it from several threads at once.
    virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
    // False once the source is known to differ from what it was when opened (its length or time of change).
    virtual bool Unchanged() { return true; }
};

// A file opened for reading, or why it could not be.
struct OpenedSource {
    std::unique_ptr<ByteSource> source;
    std::string error;    // set when source is null
    std::string warning;  // how the file was read when that was out of the ordinary, for the map's warnings
    bool readError = false;  // it opened, but could not be read (a stream too long, a failed read)
    std::uint64_t size = 0;  // when source is null: the size of a regular file that could not be opened
};

// Streams that cannot be read at offsets are read to their end into an unlinked temporary file (in TMPDIR,
// else /tmp) first, and mapped from it: at most this many bytes, past which the stream is a read error.
inline constexpr std::uint64_t kMaxSpooled = std::uint64_t{4} << 30;

// The file at path: a regular file is read in place. A named pipe that a process writes to (a pipeline's
// /dev/stdin, a process substitution's /dev/fd/N) is spooled, and so is a regular file whose file system does
// not know its size (/proc, /sys: the size it reports is 0 or a page), with a warning saying so. A missing or
// unreadable file, a directory, a named pipe without a writer, a socket or a device is refused without
// blocking.
OpenedSource OpenFileSource(const std::string& path);
// Standard input, for the operand "-": read in place when it is a regular file, else spooled; a terminal
// is refused.
OpenedSource OpenStandardInput();
// The stream on fd (not closed) read to its end into a temporary file, at most limit bytes.
OpenedSource SpoolStream(int fd, std::uint64_t limit = kMaxSpooled);

// Bytes already in memory, not copied: they must outlive the source.
std::unique_ptr<ByteSource> MemorySource(std::span<const std::uint8_t> bytes);

}  // namespace kestrel::formats
