// Images and fonts: PNG walked chunk by chunk to IEND (IHDR's CRC checked), JPEG marker by marker to its end
// of image, GIF block by block to its trailer, an sfnt font by its table directory, WOFF and WOFF2 by the
// length their headers give.
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <string>

#include "embedded/identify.h"

namespace kestrel::embedded::detail {

// Rejects a candidate whose early fields do not fit, works out where it ends from the data's own
// structure, and passes that offset to Extent with a short detail such as the pixel size. Reads go
// through the Probe, with a default standing in for a field that cannot be read. A PNG or JPEG
// walk that runs out of range still gives a hit, as a lower bound, while a GIF without its trailer
// is dropped. The ScanContext goes unused.
std::optional<Identified> IdentifyPng(Probe& probe, ScanContext&) {
    const ByteView ihdr = probe.Bytes(12, 17);
    // The CRC covers the chunk's type and 13 data bytes but not its length, hence 17 bytes from
    // offset 12. The size test precedes crc32, which would otherwise read past a short view.
    if (probe.U32(8, Endian::kBig).value_or(0) != 13 || ihdr.size() != 17 ||
        crc32(0, ihdr.span().data(), 17) != probe.U32(29, Endian::kBig).value_or(0) ||
        ihdr.U32(0, Endian::kBig).value_or(0) != 0x49484452) {
        return std::nullopt;
    }
    const std::string size = std::to_string(ihdr.U32(4, Endian::kBig).value_or(0)) + " x " +
                             std::to_string(ihdr.U32(8, Endian::kBig).value_or(0));
    std::uint64_t at = 8;
    while (probe.Holds(at, 12)) {
        // An unreadable length becomes UINT32_MAX, which fails the limit below and drops the
        // candidate.
        const std::uint32_t length = probe.U32(at, Endian::kBig).value_or(UINT32_MAX);
        const std::uint32_t type = probe.U32(at + 4, Endian::kBig).value_or(0);
        if (length > 0x7FFFFFFF) {
            return std::nullopt;
        }
        at = EndOf(at, 12 + std::uint64_t{length});
        if (type == 0x49454E44) {  // IEND
            return Extent(probe, at, size);
        }
    }
    // No IEND within the range. Extent would take an end equal to room() as exact, so atLeast is
    // set by hand.
    Identified cut = Extent(probe, probe.room(), size);
    cut.atLeast = true;
    return cut;
}

std::optional<Identified> IdentifyJpeg(Probe& probe, ScanContext&) {
    const std::uint8_t first = probe.U8(3).value_or(0);
    if (!((first >= 0xE0 && first <= 0xEF) || first == 0xDB || first == 0xC4 || first == 0xFE ||
          first == 0xC0)) {
        return std::nullopt;
    }
    std::uint64_t at = 2;
    std::string size;
    while (probe.Holds(at, 2)) {
        if (probe.U8(at).value_or(0) != 0xFF) {
            return std::nullopt;
        }
        const std::uint8_t marker = probe.U8(at + 1).value_or(0);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) {
            return Extent(probe, at + 2, size);
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes, so less than 2 is impossible. A segment at 2 with
        // length 16 leads to 20.
        const std::uint16_t length = probe.U16(at + 2, Endian::kBig).value_or(0);
        if (length < 2) {
            return std::nullopt;
        }
        // C4, C8 and CC lie among the start-of-frame codes but open no frame. The segment stores
        // height before width, so the reads are swapped.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            size = std::to_string(probe.U16(at + 7, Endian::kBig).value_or(0)) + " x " +
                   std::to_string(probe.U16(at + 5, Endian::kBig).value_or(0));
        }
        at = at + 2 + length;
        if (marker == 0xDA) {
            // The entropy-coded data runs to the next marker that is not a stuffed zero or a restart.
            bool found = false;
            while (!found && probe.Holds(at, 2)) {
                const ByteView chunk = probe.Bytes(at, Probe::kMaxRead);
                const std::span<const std::uint8_t> bytes = chunk.span();
                std::size_t i = 0;
                // Stops one byte short so that an FF ending the chunk is paired with its follower
                // in the next one: a full 65536-byte chunk without a marker advances at by 65535.
                // On a hit, at lands on the FF for the outer loop to read.
                for (; i + 1 < bytes.size(); ++i) {
                    if (bytes[i] == 0xFF && bytes[i + 1] != 0 &&
                        (bytes[i + 1] < 0xD0 || bytes[i + 1] > 0xD7)) {
                        found = true;
                        break;
                    }
                }
                at += i;
            }
        }
    }
    Identified cut = Extent(probe, probe.room(), size);
    cut.atLeast = true;
    return cut;
}

std::optional<Identified> IdentifyGif(Probe& probe, ScanContext&) {
    const std::uint8_t version = probe.U8(4).value_or(0);
    if ((version != '7' && version != '9') || probe.U8(5).value_or(0) != 'a') {
        return std::nullopt;
    }
    const std::uint8_t flags = probe.U8(10).value_or(0);
    // Bit 7 announces a global colour table of 3 bytes per colour, its size in the low three bits:
    // flags 0xF7 give 3 << 8 = 768 bytes, so the blocks start at 781.
    std::uint64_t at = 13 + ((flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0u);
    // Sub-blocks: a length byte and that many bytes, until a zero length.
    const auto skipBlocks = [&](std::uint64_t from) -> std::optional<std::uint64_t> {
        while (probe.Holds(from, 1)) {
            const std::uint8_t length = probe.U8(from).value_or(0);
            from += 1 + std::uint64_t{length};
            if (length == 0) {
                return from;
            }
        }
        return std::nullopt;
    };
    std::uint64_t images = 0;
    while (probe.Holds(at, 1)) {
        const std::uint8_t block = probe.U8(at).value_or(0);
        std::optional<std::uint64_t> next;
        if (block == 0x3B) {
            if (images == 0) {
                return std::nullopt;
            }
            return Extent(
                probe, at + 1,
                std::to_string(probe.U16(6).value_or(0)) + " x " + std::to_string(probe.U16(8).value_or(0)));
        } else if (block == 0x21) {
            next = skipBlocks(at + 2);
        } else if (block == 0x2C) {
            const std::uint8_t local = probe.U8(at + 9).value_or(0);
            // The image descriptor takes 10 bytes, a local colour table may follow, and the last 1
            // steps over the LZW code size.
            next = skipBlocks(at + 10 + ((local & 0x80) != 0 ? 3u << ((local & 7) + 1) : 0u) + 1);
            ++images;
        }
        if (!next) {
            return std::nullopt;
        }
        at = *next;
    }
    return std::nullopt;
}

std::optional<Identified> IdentifySfnt(Probe& probe, ScanContext&) {
    const std::uint16_t tables = probe.U16(4, Endian::kBig).value_or(0);
    if (tables == 0 || tables > 64) {
        return std::nullopt;
    }
    const std::uint16_t power = static_cast<std::uint16_t>(std::bit_floor(tables));
    // These three fields follow from the table count, so they are recomputed: 17 tables give power
    // 16 and need 256, 4 and 16.
    if (probe.U16(6, Endian::kBig).value_or(0) != power * 16 ||
        probe.U16(8, Endian::kBig).value_or(0) != std::bit_width(power) - 1 ||
        probe.U16(10, Endian::kBig).value_or(0) != tables * 16 - power * 16 ||
        !probe.Holds(12, tables * 16u)) {
        return std::nullopt;
    }
    std::uint64_t end = 12 + std::uint64_t{tables} * 16;
    std::uint32_t previous = 0;
    for (std::uint64_t i = 0; i < tables; ++i) {
        const std::uint32_t tag = probe.U32(12 + i * 16, Endian::kBig).value_or(0);
        const std::uint32_t offset = probe.U32(12 + i * 16 + 8, Endian::kBig).value_or(0);
        const std::uint32_t length = probe.U32(12 + i * 16 + 12, Endian::kBig).value_or(0);
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint8_t c = static_cast<std::uint8_t>(tag >> shift);
            if (c < 0x20 || c > 0x7E) {
                return std::nullopt;
            }
        }
        // Tags are sorted, and tables lie after the directory.
        if (tag <= previous || offset < 12 + std::uint64_t{tables} * 16) {
            return std::nullopt;
        }
        previous = tag;
        // Tables need not be stored in tag order, so the furthest end counts, rounded up to four
        // bytes: offset 300 and length 54 give 356.
        end = std::max(end, (EndOf(offset, length) + 3) / 4 * 4);
    }
    return Extent(probe, end, std::to_string(tables) + " tables");
}

std::optional<Identified> IdentifyWoff(Probe& probe, ScanContext&) {
    const bool second = probe.U8(3).value_or(0) == '2';
    const std::uint32_t length = probe.U32(8, Endian::kBig).value_or(0);
    const std::uint16_t tables = probe.U16(12, Endian::kBig).value_or(0);
    // The default of 1 makes a missing reserved field fail. The headers alone take 44 bytes in
    // WOFF and 48 in WOFF2, so a smaller total length cannot be real.
    if (probe.U16(14, Endian::kBig).value_or(1) != 0 || tables == 0 || length < (second ? 48u : 44u)) {
        return std::nullopt;
    }
    Identified found = Extent(probe, length, std::to_string(tables) + " tables");
    found.format = second ? "WOFF2" : "WOFF";
    found.kind = HitKind::kFont;
    return found;
}

}  // namespace kestrel::embedded::detail
