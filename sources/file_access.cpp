#include "sources/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kestrel {
namespace {

class PosixOpenFile final : public OpenFile {
  public:
    PosixOpenFile(int fd, std::uint64_t length) : fd_(fd), length_(length) {}
    ~PosixOpenFile() override { ::close(fd_); }
    PosixOpenFile(const PosixOpenFile&) = delete;
    PosixOpenFile& operator=(const PosixOpenFile&) = delete;

    std::uint64_t Length() override { return length_; }

    std::uint64_t Read(std::uint8_t* into, std::uint64_t count) override {
        // One logical read; the kernel hands out at most about 2 GiB per call, so large files take several.
        std::uint64_t done = 0;
        while (done < count) {
            const std::uint64_t want = std::min<std::uint64_t>(count - done, 1u << 30);
            const ssize_t got = ::read(fd_, into + done, static_cast<std::size_t>(want));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::uint64_t>(got);
        }
        return done;
    }

  private:
    int fd_;
    std::uint64_t length_;
};

class PosixFileAccess final : public FileAccess {
  public:
    std::unique_ptr<OpenFile> Open(const std::string& path) const override {
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; only regular files are kept.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return nullptr;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
            ::close(fd);
            return nullptr;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        return std::make_unique<PosixOpenFile>(fd, static_cast<std::uint64_t>(info.st_size));
    }
};

}  // namespace

const FileAccess& SystemFileAccess() {
    static const PosixFileAccess access;
    return access;
}

}  // namespace kestrel
