#pragma once

// The entries of an archive (zip, tar, cpio, 7z, ISO 9660), read by libarchive behind the bounds of the
// map: where each entry's bytes lie in the archive, and the content of those that are compressed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "streams/stream_decode.h"

namespace kestrel::containers {

struct ArchiveEntry {
    std::string name;        // the entry's path as the archive holds it
    std::uint64_t size = 0;  // the content's bytes read (a lower bound when cut)
    // Where the entry's data lies in the archive: its content itself when stored, else the compressed bytes.
    // Absent when the archive does not keep one entry's bytes apart (7z packs entries together).
    bool placed = false;
    std::uint64_t offset = 0;
    std::uint64_t extent = 0;
    // The content lies verbatim at offset: the entry is mapped there, in the archive's own bytes.
    bool stored = false;
    // The content of an entry that is not stored, up to the listing's cap of decoded bytes.
    std::vector<std::uint8_t> content;
    bool cut = false;    // the cap, the work budget or damage stopped the content before its end
    std::string method;  // "stored", "deflate", "7z", ... as far as libarchive tells
};

struct ArchiveLimits {
    std::size_t maxEntries = 4096;
    // Content kept of entries that are not stored, over all of them.
    std::uint64_t maxDecoded = std::uint64_t{256} << 20;
};

struct ArchiveListing {
    std::string reader;  // libarchive's name of what it read: "ZIP 2.0 (deflation)", "GNU tar format", ...
    std::vector<ArchiveEntry> entries;  // those with content, in archive order
    std::vector<std::string> warnings;
    std::uint64_t decoded = 0;  // content kept, of the cap
    // Where entries without a place of their own stand, empty: where the packed data starts (7z's after its
    // 32-byte start header, squashfs's after its 96-byte superblock).
    std::uint64_t packedAt = 0;
    bool opened = false;  // libarchive read the archive's header
};

// Whether ListArchive reads archives of this format (the signature scan's name: "zip", "tar", "cpio", "7z",
// "ISO 9660").
bool ReadsArchive(std::string_view format);

// Lists the archive of format held by [0, size) of read. Every byte libarchive hands over counts against a
// budget of size plus maxDecoded: past it, and past maxEntries, the listing stops with a warning. A
// damaged archive is listed as far as it reads, with the reason.
ArchiveListing ListArchive(const streams::ReadAt& read, std::uint64_t size, std::string_view format,
                           const ArchiveLimits& limits = {});

}  // namespace kestrel::containers
