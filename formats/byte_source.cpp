/*
 * Provides positioned reads over an open file or over bytes already in memory, behind one
 * interface. Opening a file records its size and modification time, which fix the reported size
 * and serve later to detect a change. A read may return fewer bytes than asked for, so callers
 * must compare the count.
 */
#include "formats/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/regular_file.h"

namespace kestrel::formats {
namespace {

// What identifies one version of a file: reading on after any of these changed would mix two versions.
struct FileVersion {
    std::uint64_t size = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileVersion&) const = default;
};

FileVersion VersionOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

class PosixFileSource final : public ByteSource {
  public:
    PosixFileSource(int fd, FileVersion version) : fd_(fd), version_(version) {}
    ~PosixFileSource() override { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    PosixFileSource(const PosixFileSource&) = delete;
    PosixFileSource& operator=(const PosixFileSource&) = delete;

    std::uint64_t Size() const override { return version_.size; }

    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        std::size_t done = 0;
        while (done < into.size()) {
            // pread takes a signed offset: nothing at or past 2^63 is asked for.
            const std::uint64_t at = offset + done;
            if (at > static_cast<std::uint64_t>(INT64_MAX)) {
                break;
            }
            // One call asks for at most 1 GiB, and the loop gathers the rest: 2.5 GiB take at
            // least three calls.
            const std::size_t want = std::min<std::size_t>(into.size() - done, std::size_t{1} << 30);
            const ssize_t got = ::pread(fd_, into.data() + done, want, static_cast<off_t>(at));
            // A signal interrupted the call before it read anything, so the same range is asked
            // for again.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero is the end of the file and a negative value an error; either way the bytes read
            // so far are reported.
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    bool Unchanged() override {
        struct stat info {};
        // fstat follows the descriptor and not the path, so a new file put under the same name
        // goes unnoticed. A failing fstat counts as a change.
        return ::fstat(fd_, &info) == 0 && VersionOf(info) == version_;
    }

  private:
    int fd_;
    FileVersion version_;
};

class MemoryByteSource final : public ByteSource {
  public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t Size() const override { return bytes_.size(); }

    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        // Checked first so that the subtraction below cannot wrap. With 10 bytes, offset 8 and
        // room for 5, the last 2 are copied.
        if (offset >= bytes_.size()) {
            return 0;
        }
        const std::size_t start = static_cast<std::size_t>(offset);
        const std::size_t count = std::min(into.size(), bytes_.size() - start);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(start), count, into.begin());
        return count;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace

OpenedSource OpenFileSource(const std::string& path) {
    const OpenedRegularFile opened = OpenRegularFile(path);
    if (opened.fd < 0) {
        return {nullptr, opened.error};
    }
    // The source takes over the descriptor and closes it when destroyed.
    return {std::make_unique<PosixFileSource>(opened.fd, VersionOf(opened.info)), {}};
}

std::unique_ptr<ByteSource> MemorySource(std::span<const std::uint8_t> bytes) {
    return std::make_unique<MemoryByteSource>(bytes);
}

}  // namespace kestrel::formats
