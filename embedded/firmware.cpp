// Firmware headers: a U-Boot legacy image (its header CRC checked), a flattened device tree (FIT images are
// device trees) and an Android boot image, each extent as its header lays the parts out.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>

#include "embedded/identify.h"
#include "embedded/text_fields.h"

namespace kestrel::embedded::detail {

// Identifies boot images whose headers state the sizes of their parts, and adds those sizes up to
// an extent. The U-Boot identifier rests on the header checksum, while the device tree and Android
// ones rest on version and range checks. The payloads themselves are not read.
std::optional<Identified> IdentifyUImage(Probe& probe, ScanContext&) {
    static constexpr const char* kCompressions[] = {"none", "gzip", "bzip2", "lzma", "lzo", "lz4", "zstd"};
    const ByteView header = probe.Bytes(0, 64);
    if (header.size() != 64) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 64> copy{};
    std::copy(header.span().begin(), header.span().end(), copy.begin());
    const std::uint32_t crc = header.U32(4, Endian::kBig).value_or(0);
    // The checksum is computed with its own field set to zero, which is why the header is copied
    // first.
    std::fill(copy.begin() + 4, copy.begin() + 8, std::uint8_t{0});
    if (crc32(0, copy.data(), static_cast<uInt>(copy.size())) != crc) {
        return std::nullopt;
    }
    const std::uint32_t size = header.U32(12, Endian::kBig).value_or(0);
    const std::uint8_t compression = header.U8(31).value_or(0);
    const std::string name = PrintableField(header.Clip(32, 32));
    // The size field leaves out the 64-byte header, so a payload of 1000 bytes ends at 1064.
    // Compression values from 7 up have no name in the table.
    return Extent(
        probe, EndOf(64, size),
        "\"" + name + "\", " + (compression < 7 ? kCompressions[compression] : "unknown compression"));
}

std::optional<Identified> IdentifyDeviceTree(Probe& probe, ScanContext&) {
    const std::uint32_t total = probe.U32(4, Endian::kBig).value_or(0);
    const std::uint32_t structure = probe.U32(8, Endian::kBig).value_or(0);
    const std::uint32_t strings = probe.U32(12, Endian::kBig).value_or(0);
    const std::uint32_t reserved = probe.U32(16, Endian::kBig).value_or(0);
    const std::uint32_t version = probe.U32(20, Endian::kBig).value_or(0);
    const std::uint32_t compatible = probe.U32(24, Endian::kBig).value_or(99);
    // Offsets below 40 would point into the header. The strings offset may equal the total, which
    // leaves an empty block, but the structure and reservation offsets may not. An unreadable
    // compatible version becomes 99 and fails.
    if (total < 40 || version < 16 || version > 17 || compatible > version || structure < 40 ||
        strings < 40 || reserved < 40 || structure >= total || strings > total || reserved >= total ||
        reserved % 8 != 0) {
        return std::nullopt;
    }
    return Extent(probe, total, "version " + std::to_string(version));
}

std::optional<Identified> IdentifyAndroidBoot(Probe& probe, ScanContext&) {
    const std::uint32_t version = probe.U32(40).value_or(99);
    if (version > 4) {
        return std::nullopt;
    }
    // Rounds a part up to whole pages: 5000 bytes in 4096-byte pages take 8192, and an absent part
    // of size 0 takes none.
    const auto pages = [](std::uint64_t size, std::uint64_t page) {
        return EndOf(size, page - 1) / page * page;
    };
    std::uint64_t end = 0;
    if (version >= 3) {
        // The v3 and v4 layout: 4 KiB pages, a kernel, a ramdisk and (v4) a signature.
        constexpr std::uint64_t kPage = 4096;
        const std::uint32_t headerSize = probe.U32(20).value_or(0);
        // 1580 bytes is the version 3 header; version 4 appends its signature size at that offset.
        if (headerSize < 1580 || headerSize > kPage) {
            return std::nullopt;
        }
        end = kPage + pages(probe.U32(8).value_or(0), kPage) + pages(probe.U32(12).value_or(0), kPage);
        end = EndOf(end, version == 4 ? pages(probe.U32(1580).value_or(0), kPage) : 0);
    } else {
        const std::uint32_t page = probe.U32(36).value_or(0);
        // A power of two shares no bits with the number below it, so the mask is zero only for
        // valid page sizes. The lower bound also keeps zero out of the division in pages.
        if (page < 2048 || page > 65536 || (page & (page - 1)) != 0) {
            return std::nullopt;
        }
        end = page + pages(probe.U32(8).value_or(0), page) + pages(probe.U32(16).value_or(0), page) +
              pages(probe.U32(24).value_or(0), page);
        // Later versions append parts: a recovery overlay from version 1 and a device tree in
        // version 2. Their size fields are read only where the version defines them.
        if (version >= 1) {
            end = EndOf(end, pages(probe.U32(1632).value_or(0), page));
        }
        if (version == 2) {
            end = EndOf(end, pages(probe.U32(1648).value_or(0), page));
        }
    }
    return Extent(probe, end, "header version " + std::to_string(version));
}

}  // namespace kestrel::embedded::detail
