/*
 * Loops over write(2), which may store only part of the span; the span shrinks by what was stored,
 * so a retry after EINTR repeats nothing.
 */
#include "core/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace kestrel {

int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : ENOSPC;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace kestrel
