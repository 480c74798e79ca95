#pragma once

#include <sys/stat.h>

#include <string>

namespace kestrel {

// A regular file opened for reading, or why it could not be. The open never blocks: O_NONBLOCK keeps the open
// of a FIFO from waiting for a writer, and a directory, FIFO, socket or device is refused. The descriptor is
// blocking again once the file is known to be regular, and the caller's to close.
struct OpenedRegularFile {
    int fd = -1;          // -1 when the file was refused
    struct stat info {};  // the file's status when it was opened
    std::string error;    // when refused: the system's reason, "is a directory" or "not a regular file"
};

OpenedRegularFile OpenRegularFile(const std::string& path);

}  // namespace kestrel
