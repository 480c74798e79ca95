#include "formats/byte_source.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/regular_file.h"
#include "core/write_all.h"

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

// Pseudo file systems whose files report no size, or a page, whatever they hold.
bool SizeUnknown(int fd) {
    struct statfs system {};
    if (::fstatfs(fd, &system) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(system.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP2_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// An unlinked file for a spooled stream: it goes when its descriptor closes, whatever ends the process.
int TemporaryFile(std::string& error) {
    const char* variable = std::getenv("TMPDIR");
    const std::string folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // File systems without O_TMPFILE: a named file, unlinked at once.
    std::string name = folder + "/kestrel-stream-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "no temporary file for the stream in " + folder + ": " + std::strerror(errno);
        return -1;
    }
    ::unlink(name.c_str());
    return fd;
}

// The stream on fd read to its end after the bytes already read from it.
OpenedSource Spool(int fd, std::span<const std::uint8_t> first, std::uint64_t limit);

// A named pipe that a process writes to (a pipeline's /dev/stdin, a process substitution's /dev/fd/N), read
// to its end; one that no process has open for writing is refused at once rather than waited on.
OpenedSource OpenPipe(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {nullptr, std::strerror(errno), {}};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        ::close(fd);
        return {nullptr, "not a regular file", {}};
    }
    // Without a writer a read ends at once; with one it would wait (EAGAIN here).
    std::vector<std::uint8_t> first(std::size_t{64} << 10);
    ssize_t got = -1;
    do {
        got = ::read(fd, first.data(), first.size());
    } while (got < 0 && errno == EINTR);
    if (got == 0 || (got < 0 && errno != EAGAIN)) {
        const int error = errno;
        ::close(fd);
        return {nullptr,
                got == 0 ? "a named pipe that no process writes to (or closed with nothing written)"
                         : std::strerror(error),
                {}};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return {nullptr, std::strerror(error), {}};
    }
    OpenedSource spooled =
        Spool(fd, std::span(first.data(), got > 0 ? static_cast<std::size_t>(got) : 0), kMaxSpooled);
    ::close(fd);
    return spooled;
}

OpenedSource Spool(int fd, std::span<const std::uint8_t> first, std::uint64_t limit) {
    std::string error;
    const int spool = TemporaryFile(error);
    if (spool < 0) {
        return {nullptr, error, {}, true};
    }
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    std::uint64_t total = 0;
    const auto keep = [&](std::span<const std::uint8_t> bytes) {
        if (bytes.size() > limit - total) {
            error = "the stream holds more than the " + std::to_string(limit) +
                    " bytes that are read from a stream; map it as a file";
        } else if (WriteAll(spool, bytes) != 0) {
            error = std::string("the temporary file could not be written: ") + std::strerror(errno);
        } else {
            total += bytes.size();
        }
    };
    keep(first);
    while (error.empty()) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::string("the stream could not be read: ") + std::strerror(errno);
        } else if (got == 0) {
            break;
        } else {
            keep(std::span(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
    struct stat info {};
    if (error.empty() && ::fstat(spool, &info) != 0) {
        error = std::string("the temporary file: ") + std::strerror(errno);
    }
    if (!error.empty()) {
        ::close(spool);
        return {nullptr, error, {}, true};
    }
    return {std::make_unique<PosixFileSource>(spool, VersionOf(info)), {}, {}};
}

// A path the system takes whatever its length: one longer than PATH_MAX (a file deep in a folder walk) is
// opened folder by folder, each part from the one before, and named through the last one's descriptor.
class UsablePath {
  public:
    explicit UsablePath(const std::string& path) : path_(path) {
        int at = AT_FDCWD;
        std::string rest = path;
        constexpr std::size_t kLongest = PATH_MAX - 64;  // room for "/proc/self/fd/N/"
        while (rest.size() > kLongest) {
            const std::size_t slash = rest.rfind('/', kLongest);
            if (slash == std::string::npos || slash == 0) {
                return;  // a single name too long: the open says so
            }
            const int fd = ::openat(at, rest.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                return;
            }
            folders_.push_back(fd);
            at = fd;
            rest = rest.substr(slash + 1);
        }
        if (!folders_.empty()) {
            path_ = "/proc/self/fd/" + std::to_string(at) + "/" + rest;
        }
    }
    ~UsablePath() {
        for (const int fd : folders_) {
            ::close(fd);
        }
    }
    UsablePath(const UsablePath&) = delete;
    UsablePath& operator=(const UsablePath&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::vector<int> folders_;
};

}  // namespace

OpenedSource OpenFileSource(const std::string& givenPath) {
    const UsablePath usable(givenPath);
    const std::string& path = usable.path();
    const OpenedRegularFile opened = OpenRegularFile(path);
    if (opened.fd < 0) {
        // The refused file's status is known when it opened: a named pipe is read once a writer has it open.
        if (S_ISFIFO(opened.info.st_mode)) {
            return OpenPipe(path);
        }
        // A file that cannot be opened (no permission) may still tell its size, as a walk saw it.
        struct stat info {};
        const bool sized = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
        return {nullptr, opened.error, {}, false, sized ? static_cast<std::uint64_t>(info.st_size) : 0};
    }
    if (SizeUnknown(opened.fd)) {
        OpenedSource spooled = SpoolStream(opened.fd);
        ::close(opened.fd);
        if (spooled.source != nullptr) {
            spooled.warning = "the file system does not know this file's size (" +
                              std::to_string(opened.info.st_size) +
                              " bytes reported): it was read to its end, " +
                              std::to_string(spooled.source->Size()) + " bytes, before it was mapped";
        }
        return spooled;
    }
    return {std::make_unique<PosixFileSource>(opened.fd, VersionOf(opened.info)), {}, {}};
}

OpenedSource OpenStandardInput() {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) {
        return {nullptr, std::string("standard input: ") + std::strerror(errno), {}};
    }
    if (::isatty(STDIN_FILENO) != 0) {
        return {nullptr, "standard input is a terminal", {}};
    }
    if (S_ISREG(info.st_mode) && !SizeUnknown(STDIN_FILENO)) {
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            return {nullptr, std::string("standard input: ") + std::strerror(errno), {}};
        }
        return {std::make_unique<PosixFileSource>(fd, VersionOf(info)), {}, {}};
    }
    return SpoolStream(STDIN_FILENO);
}

OpenedSource SpoolStream(int fd, std::uint64_t limit) {
    return Spool(fd, {}, limit);
}

std::unique_ptr<ByteSource> MemorySource(std::span<const std::uint8_t> bytes) {
    return std::make_unique<MemoryByteSource>(bytes);
}

}  // namespace kestrel::formats
