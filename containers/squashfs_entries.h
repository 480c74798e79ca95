#pragma once

#include "containers/archive_entries.h"

namespace kestrel::containers::detail {

// The regular files of the squashfs image in [0, size) of read, read by libsquashfs: each file's own data
// blocks as its extent, its content decoded (a squashfs file is compressed block by block, its tail perhaps
// in a fragment shared with others).
ArchiveListing ListSquashfs(const streams::ReadAt& read, std::uint64_t size, const ArchiveLimits& limits);

}  // namespace kestrel::containers::detail
