// libarchive reads the archive through callbacks over the positioned read, so the archive is never read
// whole. Where an entry's data lies is the position libarchive's format reader has consumed to: after the
// entry's header (its data's start) and after its data (the end). An entry counts as stored only where every
// block libarchive hands over equals the archive's bytes at that place, which holds for tar, cpio, ISO 9660
// and zip's stored entries, whatever the reader's own notion of positions.
#include "containers/archive_entries.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "containers/squashfs_entries.h"
#include "embedded/embedded_scan.h"

namespace kestrel::containers {
namespace {

struct Reader {
    const streams::ReadAt* read;
    std::uint64_t size = 0;
    std::uint64_t at = 0;
    std::array<std::uint8_t, 64 * 1024> buffer{};
};

la_ssize_t ReadBlock(struct archive* /*archive*/, void* data, const void** block) {
    Reader& reader = *static_cast<Reader*>(data);
    *block = reader.buffer.data();
    if (reader.at >= reader.size) {
        return 0;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(reader.buffer.size(), reader.size - reader.at));
    const std::size_t got =
        std::min(want, (*reader.read)(reader.at, std::span<std::uint8_t>(reader.buffer.data(), want)));
    reader.at += got;
    return static_cast<la_ssize_t>(got);
}

la_int64_t Skip(struct archive* /*archive*/, void* data, la_int64_t request) {
    Reader& reader = *static_cast<Reader*>(data);
    if (request <= 0) {
        return 0;
    }
    const std::uint64_t step = std::min(static_cast<std::uint64_t>(request), reader.size - reader.at);
    reader.at += step;
    return static_cast<la_int64_t>(step);
}

la_int64_t Seek(struct archive* /*archive*/, void* data, la_int64_t offset, int whence) {
    Reader& reader = *static_cast<Reader*>(data);
    const std::uint64_t base = whence == SEEK_CUR ? reader.at : whence == SEEK_END ? reader.size : 0;
    // Only places inside the archive: the sum is taken in 64 bits both ways, without wrapping.
    if (offset < 0 ? static_cast<std::uint64_t>(-(offset + 1)) + 1 > base
                   : static_cast<std::uint64_t>(offset) > reader.size - std::min(base, reader.size)) {
        return ARCHIVE_FATAL;
    }
    reader.at = offset < 0 ? base - (static_cast<std::uint64_t>(-(offset + 1)) + 1)
                           : base + static_cast<std::uint64_t>(offset);
    return static_cast<la_int64_t>(reader.at);
}

bool SupportFormat(struct archive* archive, std::string_view format) {
    if (format == "zip") {
        return archive_read_support_format_zip(archive) == ARCHIVE_OK;
    }
    if (format == "tar") {
        return archive_read_support_format_tar(archive) == ARCHIVE_OK;
    }
    if (format == "cpio") {
        return archive_read_support_format_cpio(archive) == ARCHIVE_OK;
    }
    if (format == "7z") {
        return archive_read_support_format_7zip(archive) == ARCHIVE_OK;
    }
    if (format == "ISO 9660") {
        return archive_read_support_format_iso9660(archive) == ARCHIVE_OK;
    }
    return false;
}

std::string ErrorOf(struct archive* archive) {
    const char* text = archive_error_string(archive);
    return text == nullptr ? "unknown error" : text;
}

// The bytes of the archive at offset equal block.
bool SameBytes(const streams::ReadAt& read, std::uint64_t archiveSize, std::uint64_t offset,
               const void* block, std::size_t length, std::vector<std::uint8_t>& scratch) {
    if (offset > archiveSize || length > archiveSize - offset) {
        return false;
    }
    scratch.resize(length);
    return read(offset, scratch) == length &&
           (length == 0 || std::memcmp(scratch.data(), block, length) == 0);
}

// cpio is read by the scan's own walk of its headers: libarchive's reader searches the entries' data for
// headers when one does not parse, and takes what their sizes claim into memory before reading it.
ArchiveListing ListCpio(const streams::ReadAt& read, std::uint64_t size, const ArchiveLimits& limits) {
    ArchiveListing listing;
    listing.opened = true;
    listing.reader = "cpio";
    const std::vector<embedded::CpioEntry> entries = embedded::CpioEntries(read, size, limits.maxEntries + 1);
    if (entries.size() > limits.maxEntries) {
        listing.warnings.push_back("the cpio archive's entries after the first " +
                                   std::to_string(limits.maxEntries) + " are not listed");
    }
    constexpr std::uint64_t kTypeMask = 0170000;
    constexpr std::uint64_t kRegular = 0100000;
    for (std::size_t i = 0; i < entries.size() && i < limits.maxEntries; ++i) {
        const embedded::CpioEntry& cpio = entries[i];
        if ((cpio.mode & kTypeMask) != kRegular || cpio.size == 0) {
            continue;
        }
        ArchiveEntry entry;
        entry.name = cpio.name;
        entry.size = cpio.size;
        entry.placed = true;
        entry.offset = cpio.data;
        entry.extent = cpio.size;
        entry.stored = true;
        entry.method = "stored";
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

struct ArchiveDeleter {
    void operator()(struct archive* archive) const { archive_read_free(archive); }
};

}  // namespace

bool ReadsArchive(std::string_view format) {
    return format == "zip" || format == "tar" || format == "cpio" || format == "7z" || format == "ISO 9660" ||
           format == "squashfs";
}

ArchiveListing ListArchive(const streams::ReadAt& read, std::uint64_t size, std::string_view format,
                           const ArchiveLimits& limits) {
    ArchiveListing listing;
    if (!ReadsArchive(format)) {
        listing.warnings.push_back("no reader lists the entries of " + std::string(format));
        return listing;
    }
    // libarchive trusts the sizes in headers as far as to allocate what they claim before reading it: it sees
    // only the archive as the signature scan's own walk of its headers found it, up to the first header that
    // does not hold.
    // Entries whose sizes follow their data (a JAR's) are measured by decoding them, within the decoded cap.
    embedded::ScanOptions scan;
    scan.decodeBudget = limits.maxDecoded;
    const std::optional<embedded::Hit> hit = embedded::IdentifyAt(read, 0, size, scan);
    if (!hit || hit->format != format) {
        listing.warnings.push_back("the bytes are not a " + std::string(format) +
                                   " archive its headers confirm");
        return listing;
    }
    size = std::min(size, hit->size);
    if (format == "cpio") {
        return ListCpio(read, size, limits);
    }
    if (format == "squashfs") {
        return detail::ListSquashfs(read, size, limits);
    }
    const std::unique_ptr<struct archive, ArchiveDeleter> archive(archive_read_new());
    if (!archive || !SupportFormat(archive.get(), format)) {
        listing.warnings.push_back("libarchive does not read " + std::string(format));
        return listing;
    }
    Reader reader{&read, size};
    archive_read_set_read_callback(archive.get(), ReadBlock);
    archive_read_set_skip_callback(archive.get(), Skip);
    archive_read_set_seek_callback(archive.get(), Seek);
    archive_read_set_callback_data(archive.get(), &reader);
    if (archive_read_open1(archive.get()) != ARCHIVE_OK) {
        listing.warnings.push_back("the " + std::string(format) +
                                   " archive does not open: " + ErrorOf(archive.get()));
        return listing;
    }
    listing.opened = true;
    listing.packedAt = std::min<std::uint64_t>(32, size);
    // Every byte libarchive hands over is paid for: the archive's own bytes once, decoded ones up to the cap.
    std::uint64_t workLeft = size <= UINT64_MAX - limits.maxDecoded ? size + limits.maxDecoded : UINT64_MAX;
    std::uint64_t decodedLeft = limits.maxDecoded;
    std::uint64_t placedEnd = 0;
    const bool packed = format == "7z";
    std::vector<std::uint8_t> scratch;
    bool decodedCapWarned = false;
    for (std::size_t headers = 0;; ++headers) {
        if (headers == limits.maxEntries) {
            listing.warnings.push_back("the " + std::string(format) + " archive's entries after the first " +
                                       std::to_string(limits.maxEntries) + " are not listed");
            break;
        }
        struct archive_entry* header = nullptr;
        const int status = archive_read_next_header(archive.get(), &header);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status == ARCHIVE_RETRY) {
            continue;
        }
        if (status < ARCHIVE_WARN || header == nullptr) {
            listing.warnings.push_back("the " + std::string(format) + " archive stops being readable after " +
                                       std::to_string(listing.entries.size()) +
                                       " entries: " + ErrorOf(archive.get()));
            if (status == ARCHIVE_FATAL || header == nullptr) {
                break;
            }
            continue;
        }
        if (listing.reader.empty()) {
            listing.reader =
                archive_format_name(archive.get()) != nullptr ? archive_format_name(archive.get()) : "";
        }
        if (archive_entry_filetype(header) != AE_IFREG) {
            continue;
        }
        ArchiveEntry entry;
        const char* path = archive_entry_pathname(header);
        entry.name = path != nullptr ? path : "";
        const char* method = archive_format_name(archive.get());
        entry.method = method != nullptr ? method : "";
        const std::uint64_t start =
            static_cast<std::uint64_t>(std::max<la_int64_t>(archive_filter_bytes(archive.get(), 0), 0));
        // Stored until a block says otherwise; the content is kept only of what is not.
        bool matches = !packed;
        bool lost = false;
        bool stop = false;
        // Blocks of no bytes advance nothing: a run of them ends the entry.
        constexpr unsigned kEmptyBlocks = 64;
        unsigned empty = 0;
        for (;;) {
            const void* block = nullptr;
            std::size_t length = 0;
            la_int64_t at = 0;
            const int got = archive_read_data_block(archive.get(), &block, &length, &at);
            if (got == ARCHIVE_EOF) {
                break;
            }
            if (got < ARCHIVE_WARN) {
                listing.warnings.push_back("the entry " + entry.name +
                                           " is damaged: " + ErrorOf(archive.get()));
                entry.cut = true;
                stop = got == ARCHIVE_FATAL;
                break;
            }
            empty = length == 0 ? empty + 1 : 0;
            if (empty == kEmptyBlocks) {
                listing.warnings.push_back("the entry " + entry.name +
                                           " gives blocks of no bytes: it is cut there");
                entry.cut = true;
                break;
            }
            if (length > workLeft) {
                listing.warnings.push_back(
                    "the " + std::string(format) +
                    " archive's listing stopped at its budget of bytes read: entries after " + entry.name +
                    " are not listed");
                entry.cut = true;
                stop = true;
                break;
            }
            workLeft -= length;
            const std::uint64_t blockAt = at < 0 ? 0 : static_cast<std::uint64_t>(at);
            if (matches && (blockAt != entry.size || start > UINT64_MAX - blockAt ||
                            !SameBytes(read, size, start + blockAt, block, length, scratch))) {
                matches = false;
                // Blocks already compared and found equal were not kept: this content is lost.
                lost = entry.size > 0;
            }
            if (blockAt > entry.size) {
                // A hole of a sparse entry reads as zeros.
                const std::uint64_t hole = blockAt - entry.size;
                if (!matches && !lost && !entry.cut) {
                    const std::uint64_t keep = std::min(hole, decodedLeft);
                    entry.content.resize(entry.content.size() + static_cast<std::size_t>(keep), 0);
                    decodedLeft -= keep;
                    entry.cut = keep < hole;
                }
                entry.size = blockAt;
            }
            if (!matches && !lost && !entry.cut) {
                const std::size_t keep =
                    static_cast<std::size_t>(std::min<std::uint64_t>(length, decodedLeft));
                const auto* bytes = static_cast<const std::uint8_t*>(block);
                entry.content.insert(entry.content.end(), bytes, bytes + keep);
                decodedLeft -= keep;
                entry.cut = keep < length;
            }
            entry.size += length;
            if (entry.cut && !matches && !decodedCapWarned) {
                listing.warnings.push_back("the archive's decoded entries reached the cap of " +
                                           std::to_string(limits.maxDecoded) + " decoded bytes at " +
                                           entry.name + ": their content is mapped from what was kept");
                decodedCapWarned = true;
            }
            if (entry.cut && !matches) {
                // Decoding further costs and keeps nothing.
                stop = true;
                break;
            }
        }
        const std::uint64_t end =
            static_cast<std::uint64_t>(std::max<la_int64_t>(archive_filter_bytes(archive.get(), 0), 0));
        if (lost) {
            listing.warnings.push_back(
                "the entry " + entry.name +
                " matches the archive's bytes only in part: its content is not mapped");
            entry.cut = true;
        }
        entry.stored = matches && !entry.cut && entry.size > 0;
        if (entry.stored) {
            entry.method = "stored";
        }
        if (!packed && start >= placedEnd && start <= size) {
            const std::uint64_t dataEnd =
                entry.stored ? start + entry.size : std::min(std::max(end, start), size);
            entry.placed = dataEnd <= size;
            entry.offset = start;
            entry.extent = entry.placed ? dataEnd - start : 0;
            placedEnd = entry.placed ? dataEnd : placedEnd;
        }
        if (entry.size > 0) {
            listing.decoded += entry.content.size();
            listing.entries.push_back(std::move(entry));
        }
        if (stop) {
            break;
        }
    }
    return listing;
}

}  // namespace kestrel::containers
