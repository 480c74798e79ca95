/*
 * Opens regular files by path and reads them through POSIX descriptors. Open passes the descriptor
 * to a PosixOpenFile, which owns it and closes it when destroyed. The length is the one seen at
 * opening, while Read continues from the descriptor's position, so a file that grows can deliver
 * more than Length reports.
 */
#include "sources/file_access.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/regular_file.h"

namespace kestrel {
namespace {

class PosixOpenFile final : public OpenFile {
  public:
    PosixOpenFile(int fd, std::uint64_t length) : fd_(fd), length_(length) {}
    ~PosixOpenFile() override { ::close(fd_); }
    // A copy would close the same descriptor a second time.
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
            // End of file and a read error both stop here; the caller sees only a count below the
            // one requested.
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
        const OpenedRegularFile opened = OpenRegularFile(path);
        if (opened.fd < 0) {
            return nullptr;
        }
        return std::make_unique<PosixOpenFile>(opened.fd, static_cast<std::uint64_t>(opened.info.st_size));
    }
};

}  // namespace

const FileAccess& SystemFileAccess() {
    // Built on first use and kept until the program ends, so callers may hold the reference.
    static const PosixFileAccess access;
    return access;
}

}  // namespace kestrel
