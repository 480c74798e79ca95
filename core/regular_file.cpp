/*
 * Opens a path without blocking, then checks the descriptor itself rather than the path, so the
 * status describes the file actually opened.
 */
#include "core/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrel {

OpenedRegularFile OpenRegularFile(const std::string& path) {
    OpenedRegularFile opened;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        opened.error = std::strerror(errno);
        return opened;
    }
    if (::fstat(fd, &opened.info) != 0) {
        // The text is taken before close, which may change errno.
        opened.error = std::strerror(errno);
        ::close(fd);
        return opened;
    }
    if (!S_ISREG(opened.info.st_mode) || opened.info.st_size < 0) {
        opened.error = S_ISDIR(opened.info.st_mode) ? "is a directory" : "not a regular file";
        ::close(fd);
        return opened;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    // Set only here, so each refusal leaves fd at -1 with its descriptor already closed.
    opened.fd = fd;
    return opened;
}

}  // namespace kestrel
