// Archives' entries over any bytes: the first byte picks the format (zip, tar, cpio, 7z, ISO 9660, squashfs),
// the rest is the archive. Entries stay within the entry cap and the decoded cap; those placed lie in the
// archive, in order and apart; a stored entry's extent is its content.
#include <array>
#include <string_view>

#include "containers/archive_entries.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/harness.h"

namespace kestrel::fuzz {

void FuzzArchives(std::span<const std::uint8_t> input) {
    if (input.empty()) {
        return;
    }
    static constexpr std::array<std::string_view, 6> kFormats{"zip", "tar",      "cpio",
                                                              "7z",  "ISO 9660", "squashfs"};
    const std::string_view format = kFormats[input[0] % kFormats.size()];
    const std::span<const std::uint8_t> archive = input.subspan(1);
    containers::ArchiveLimits limits;
    limits.maxEntries = 64;
    limits.maxDecoded = 256 * 1024;
    const containers::ArchiveListing listing =
        containers::ListArchive(streams::ViewReader(ByteView(archive)), archive.size(), format, limits);
    FuzzCheck(listing.entries.size() <= limits.maxEntries, "the entry cap holds");
    FuzzCheck(listing.decoded <= limits.maxDecoded, "the decoded cap holds");
    std::uint64_t placedEnd = 0;
    std::uint64_t kept = 0;
    for (const containers::ArchiveEntry& entry : listing.entries) {
        kept += entry.content.size();
        FuzzCheck(entry.content.size() <= entry.size, "the content kept is of the entry");
        FuzzCheck(!entry.stored || entry.content.empty(), "a stored entry's content is not kept");
        if (!entry.placed) {
            continue;
        }
        FuzzCheck(entry.offset >= placedEnd, "placed entries are in order and apart");
        FuzzCheck(entry.offset <= archive.size() && entry.extent <= archive.size() - entry.offset,
                  "a placed entry lies in the archive");
        FuzzCheck(!entry.stored || entry.extent == entry.size, "a stored entry's extent is its content");
        placedEnd = entry.offset + entry.extent;
    }
    FuzzCheck(kept == listing.decoded, "the decoded bytes are counted");
}

}  // namespace kestrel::fuzz
