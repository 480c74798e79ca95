#include "cli/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestrel {
namespace {

std::string SystemError(int error) {
    return std::strerror(error);
}

// Writes every byte to fd; the errno of the first failed write, or 0.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that stores nothing without an error would loop for ever: take it as a full device.
            return written < 0 ? errno : ENOSPC;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

// Writes and closes fd; the errno of the first failure, or 0. A file system may report a failed write only
// when the file is closed.
int WriteAndClose(int fd, std::span<const std::uint8_t> bytes) {
    const int writeError = WriteAll(fd, bytes);
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    return writeError != 0 ? writeError : closeError;
}

std::optional<std::string> WriteInPlace(const std::string& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return SystemError(errno);
    }
    if (const int error = WriteAndClose(fd, bytes); error != 0) {
        return SystemError(error);
    }
    return std::nullopt;
}

// The file a rename must replace: path itself, or the file its symbolic links lead to.
std::string RenameTarget(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved != nullptr ? std::string(resolved.get()) : path;
}

// Creates a file of a new name beside target, readable and writable as the umask allows; its descriptor, or
// -1 with errno set.
int CreateBeside(const std::string& target, std::string& name) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = target + ".part-" + std::to_string(::getpid()) + '-' + std::to_string(attempt);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

std::optional<std::string> WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return WriteInPlace(path, bytes);
    }
    const std::string target = exists ? RenameTarget(path) : path;
    std::string part;
    const int fd = CreateBeside(target, part);
    if (fd < 0) {
        return SystemError(errno);
    }
    int error = 0;
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        error = errno;
        ::close(fd);
    } else {
        error = WriteAndClose(fd, bytes);
    }
    if (error == 0 && ::rename(part.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(part.c_str());
        return SystemError(error);
    }
    return std::nullopt;
}

}  // namespace kestrel
