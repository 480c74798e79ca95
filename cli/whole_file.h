#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrel {

// Writes bytes as the whole content of the file at path, so that a reader finds the old file or every new
// byte, never a part: into a new file beside it, renamed over it once every byte is written and the file is
// closed. The new file has no name while it is written (O_TMPFILE), only between its link beside the old one
// and the rename (a file written by name where the file system has no such files); SIGINT, SIGTERM and SIGHUP
// remove that name before they end the process. On failure the new file is removed and the old one is left as
// it was. A path that names something other than a regular file (a device such as /dev/stdout, a pipe) is
// written in place. A symbolic link keeps pointing at the file it names, which gets the new content; an
// existing file keeps its permission bits. Returns the reason of a failure (the system's words), or nothing
// on success.
std::optional<std::string> WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace kestrel
