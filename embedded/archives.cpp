// zip, tar, cpio and 7z: each walked header by header (or, for 7z, its start header's CRC checked), so that
// the extent is where the archive's own structure ends.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>

#include "embedded/identify.h"
#include "embedded/text_fields.h"

namespace kestrel::embedded::detail {
namespace {

constexpr std::uint32_t kZipLocal = 0x04034B50;
constexpr std::uint32_t kZipCentral = 0x02014B50;
constexpr std::uint32_t kZipEnd = 0x06054B50;
constexpr std::uint32_t kZip64End = 0x06064B50;
constexpr std::uint32_t kZip64Locator = 0x07064B50;
constexpr std::uint32_t kZipDescriptor = 0x08074B50;

// Rejecting unlisted methods weeds out chance matches of the signature. Method 8 is deflate, the
// one whose end DeflatedLength can find; entries of the others need a size in their header.
bool KnownZipMethod(std::uint16_t method) {
    return method == 0 || method == 8 || method == 9 || method == 12 || method == 14 || method == 93 ||
           method == 95 || method == 98 || method == 99;
}

// The compressed size of a zip entry whose sizes follow its data: for deflate, where the decoder stops.
std::optional<std::uint64_t> DeflatedLength(Probe& probe, ScanContext& context, std::uint64_t data) {
    // With the budget spent nothing is decoded, the entry's length stays unknown and IdentifyZip
    // ends its walk before that entry.
    if (context.budgetLeft == 0) {
        return std::nullopt;
    }
    streams::DecodeLimits limits = context.options.decode;
    limits.maxInput = probe.room() - std::min(probe.room(), data);
    limits.maxOutput = std::min(limits.maxOutput, context.budgetLeft);
    limits.keepOutput = 0;
    const streams::StreamDecode decode =
        streams::TrialDecode(probe.read(), probe.start() + data, streams::StreamFormat::kDeflate, limits);
    // Charged before the outcome is checked, so failed trials use up the budget too; the min stops
    // it wrapping.
    context.budgetLeft -= std::min(context.budgetLeft, decode.decodedSize);
    if (decode.end != streams::StreamEnd::kComplete) {
        return std::nullopt;
    }
    return decode.inputSize;
}

// A local header's sizes from its zip64 extra field, where the 32-bit ones say 0xFFFFFFFF.
std::optional<std::uint64_t> Zip64Compressed(Probe& probe, std::uint64_t extra, std::uint16_t extraLength,
                                             bool uncompressedToo) {
    std::uint64_t at = extra;
    // Records are a 2-byte id, a 2-byte length and that many bytes; stepping by 4 + length ends
    // the loop even over empty records.
    while (at + 4 <= extra + extraLength) {
        const std::uint16_t id = probe.U16(at).value_or(0);
        const std::uint16_t length = probe.U16(at + 2).value_or(0);
        if (id == 0x0001) {
            // The uncompressed size comes first when its 32-bit field overflowed too, which puts
            // the compressed size at at + 12 instead of at + 4.
            return probe.U64(at + 4 + (uncompressedToo ? 8 : 0));
        }
        at += 4 + std::uint64_t{length};
    }
    return std::nullopt;
}

}  // namespace

// Follows the records by signature: each branch moves at past one record or leaves the loop with
// at still on the record that failed, which keeps that record out of the extent. Only the end
// record sets ended.
std::optional<Identified> IdentifyZip(Probe& probe, ScanContext& context) {
    std::uint64_t at = 0;
    std::uint64_t entries = 0;
    bool ended = false;
    while (probe.Holds(at, 4)) {
        const std::uint32_t signature = probe.U32(at).value_or(0);
        if (signature == kZipLocal) {
            const std::uint16_t flags = probe.U16(at + 6).value_or(0);
            const std::uint16_t method = probe.U16(at + 8).value_or(0xFFFF);
            const std::uint32_t compressed = probe.U32(at + 18).value_or(0);
            const std::uint32_t uncompressed = probe.U32(at + 22).value_or(0);
            const std::uint16_t nameLength = probe.U16(at + 26).value_or(0);
            const std::uint16_t extraLength = probe.U16(at + 28).value_or(0);
            if (!KnownZipMethod(method) || nameLength == 0 || nameLength > 4096 ||
                !probe.Holds(at, 30 + std::uint64_t{nameLength} + extraLength)) {
                break;
            }
            const std::uint64_t extra = at + 30 + nameLength;
            const std::uint64_t data = extra + extraLength;
            // The header's size is taken unless it is the zip64 marker 0xFFFFFFFF, or is 0 with
            // flag bit 3 set, which says that the sizes follow the data.
            std::optional<std::uint64_t> length = compressed;
            if (compressed == UINT32_MAX) {
                length = Zip64Compressed(probe, extra, extraLength, uncompressed == UINT32_MAX);
            } else if ((flags & 0x08) != 0 && compressed == 0) {
                length = method == 8 ? DeflatedLength(probe, context, data) : std::nullopt;
            }
            if (!length || !probe.Holds(data, *length)) {
                break;
            }
            at = data + *length;
            // The 12 bytes are a CRC and two 4-byte sizes; the signature makes 16.
            if ((flags & 0x08) != 0) {
                // The data descriptor: its signature is optional; zip64 archives write 8-byte sizes.
                at += probe.U32(at).value_or(0) == kZipDescriptor ? 16 : 12;
            }
            ++entries;
        } else if (signature == kZipCentral) {
            const std::uint64_t variable = std::uint64_t{probe.U16(at + 28).value_or(0)} +
                                           probe.U16(at + 30).value_or(0) + probe.U16(at + 32).value_or(0);
            at += 46 + variable;
        } else if (signature == kZip64End) {
            // The size field leaves out itself and the signature, 12 bytes together, so they are
            // added back to reach the next record.
            const std::uint64_t size = probe.U64(at + 4).value_or(UINT64_MAX);
            if (!probe.Holds(at + 12, size)) {
                break;
            }
            at += 12 + size;
        } else if (signature == kZip64Locator) {
            at += 20;
        } else if (signature == kZipEnd) {
            // Disk numbers 0 and the entry counts agreeing; with no entry before it, only an empty archive.
            const std::uint16_t onDisk = probe.U16(at + 8).value_or(1);
            // One 32-bit read covers both 16-bit disk numbers. The fallbacks 1 and 0 differ, so a
            // record cut off before its counts is inconsistent.
            const bool consistent =
                probe.U32(at + 4).value_or(1) == 0 && onDisk == probe.U16(at + 10).value_or(0);
            const bool empty = onDisk == 0 && probe.U64(at + 12).value_or(1) == 0;
            if (!consistent || (entries == 0 && !empty)) {
                break;
            }
            at += 22 + std::uint64_t{probe.U16(at + 20).value_or(0)};
            ended = true;
            break;
        } else {
            break;
        }
    }
    if (entries == 0 && !ended) {
        return std::nullopt;
    }
    Identified found = Extent(probe, at, std::to_string(entries) + (entries == 1 ? " entry" : " entries"));
    found.atLeast = found.atLeast || !ended;
    return found;
}

// Steps from header block to header block. Two closing zero blocks belong to the extent; a block
// that fails the checks does not, and as the very first block it gives no result.
std::optional<Identified> IdentifyTar(Probe& probe, ScanContext&) {
    std::uint64_t at = 0;
    std::uint64_t entries = 0;
    bool ended = false;
    while (probe.Holds(at, 512)) {
        const ByteView block = probe.Bytes(at, 512);
        const std::span<const std::uint8_t> bytes = block.span();
        if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
            // Two zero blocks end the archive.
            const ByteView next = probe.Bytes(at + 512, 512);
            ended = next.size() == 512 && std::all_of(next.span().begin(), next.span().end(),
                                                      [](std::uint8_t b) { return b == 0; });
            at += ended ? 1024 : 0;
            break;
        }
        const std::optional<std::uint64_t> checksum = OctalField(block.Clip(148, 8));
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The checksum was taken with its own 8 bytes as spaces, so they count as 8 * 32 = 256
            // here whatever they hold.
            sum += i >= 148 && i < 156 ? std::uint64_t{' '} : bytes[i];
        }
        const std::optional<std::uint64_t> size = OctalField(block.Clip(124, 12));
        // Five letters only: POSIX headers follow them with a zero byte, GNU ones with a space,
        // and both pass.
        if (!TextIs(block.Clip(257, 5), "ustar") || !checksum || *checksum != sum || !size) {
            break;
        }
        // Data fills whole blocks: size 513 gives (513 + 511) / 512 * 512 = 1024, size 0 gives 0.
        const std::uint64_t padded = EndOf(*size, 511) / 512 * 512;
        if (!probe.Holds(at + 512, padded)) {
            // The extent reaches to the entry's declared end though the data is cut short; the
            // entry is not counted, so a first entry cut short gives no result.
            at = EndOf(at + 512, padded);
            break;
        }
        at += 512 + padded;
        ++entries;
    }
    if (entries == 0) {
        return std::nullopt;
    }
    Identified found = Extent(probe, at, std::to_string(entries) + (entries == 1 ? " entry" : " entries"));
    found.atLeast = found.atLeast || !ended;
    return found;
}

namespace {

// cpio's two portable headers: fields of hexadecimal (newc, padded to 4 bytes) or octal (odc) digits.
struct CpioLayout {
    std::uint64_t header;
    std::uint64_t modeAt, modeWidth;
    std::uint64_t nameSizeAt, nameSizeWidth;
    std::uint64_t fileSizeAt, fileSizeWidth;
    unsigned base;
    std::uint64_t align;
};

// newc has a 6-digit magic and 13 fields of 8 digits: 6 + 13 * 8 = 110, with the file size, the
// seventh field, at 6 + 6 * 8 = 54.
const CpioLayout kNewc{110, 14, 8, 94, 8, 54, 8, 16, 4};
const CpioLayout kOdc{76, 18, 6, 59, 6, 65, 11, 8, 1};

struct CpioWalk {
    std::uint64_t end = 0;  // past the last header that holds (and its data)
    // The trailer is included; IdentifyCpio takes it off again.
    std::uint64_t entries = 0;
    bool ended = false;  // the trailer was reached
};

// Walks the headers from the start while each holds, visiting each entry before the trailer.
template <typename Visit>
CpioWalk WalkCpio(Probe& probe, const CpioLayout& layout, Visit&& visit) {
    CpioWalk walk;
    std::uint64_t& at = walk.end;
    const auto align = [&](std::uint64_t value) {
        // With align 4, a header at 0 with an 11-byte name ends at 121 and gives (121 + 3) / 4 * 4
        // = 124.
        return EndOf(value, layout.align - 1) / layout.align * layout.align;
    };
    while (probe.Holds(at, layout.header)) {
        const ByteView header = probe.Bytes(at, layout.header);
        const std::optional<std::uint64_t> nameSize =
            NumberField(header.Clip(layout.nameSizeAt, layout.nameSizeWidth), layout.base);
        const std::optional<std::uint64_t> fileSize =
            NumberField(header.Clip(layout.fileSizeAt, layout.fileSizeWidth), layout.base);
        const std::optional<std::uint64_t> mode =
            NumberField(header.Clip(layout.modeAt, layout.modeWidth), layout.base);
        // The five digits are common to both layouts; the caller has chosen between them. A name
        // size of 0 must be refused here because the read below subtracts 1 for the closing zero
        // byte.
        if (!TextIs(header.Clip(0, 5), "07070") || !nameSize || !fileSize || !mode || *nameSize == 0 ||
            *nameSize > 4096) {
            break;
        }
        const std::uint64_t data = align(at + layout.header + *nameSize);
        const ByteView name = probe.Bytes(at + layout.header, *nameSize - 1);
        const bool trailer = TextIs(name, "TRAILER!!!");
        if (!probe.Holds(data, *fileSize)) {
            at = EndOf(data, *fileSize);
            break;
        }
        if (!trailer) {
            visit(name, *mode, data, *fileSize);
        }
        at = align(data + *fileSize);
        ++walk.entries;
        if (trailer) {
            walk.ended = true;
            break;
        }
    }
    return walk;
}

std::optional<Identified> IdentifyCpio(Probe& probe, const CpioLayout& layout) {
    const CpioWalk walk =
        WalkCpio(probe, layout, [](ByteView, std::uint64_t, std::uint64_t, std::uint64_t) {});
    if (walk.entries == 0) {
        return std::nullopt;
    }
    Identified found =
        Extent(probe, walk.end, std::to_string(walk.entries - (walk.ended ? 1 : 0)) + " entries");
    found.atLeast = found.atLeast || !walk.ended;
    return found;
}

}  // namespace

std::optional<Identified> IdentifyCpioNewc(Probe& probe, ScanContext&) {
    return IdentifyCpio(probe, kNewc);
}

std::optional<Identified> IdentifyCpioOdc(Probe& probe, ScanContext&) {
    return IdentifyCpio(probe, kOdc);
}

// The CRC at offset 8 covers the 20 bytes from 12, which hold the next header's offset, size and
// CRC, so it is checked before the extent is computed from them.
std::optional<Identified> Identify7z(Probe& probe, ScanContext&) {
    const ByteView start = probe.Bytes(12, 20);
    const std::optional<std::uint32_t> crc = probe.U32(8);
    if (probe.U8(6).value_or(1) != 0 || start.size() != 20 || !crc ||
        crc32(0, start.span().data(), static_cast<uInt>(start.size())) != *crc) {
        return std::nullopt;
    }
    const std::uint64_t next = start.U64(0).value_or(0);
    const std::uint64_t nextSize = start.U64(8).value_or(0);
    // The offset counts from the end of the 32-byte start header: next 1000 and size 50 end at
    // 1082.
    return Extent(probe, EndOf(32, EndOf(next, nextSize)),
                  "version 0." + std::to_string(probe.U8(7).value_or(0)));
}

}  // namespace kestrel::embedded::detail

namespace kestrel::embedded {

// maxEntries limits what is collected, not the walk, which goes on to the trailer or the first bad
// header. Data offsets are relative to read's offset 0, where the probe starts.
std::vector<CpioEntry> CpioEntries(const streams::ReadAt& read, std::uint64_t length,
                                   std::size_t maxEntries) {
    std::vector<CpioEntry> entries;
    detail::Probe probe(read, 0, length);
    // Anything but the odc magic is walked as newc, whose first header check fails on input that
    // is not cpio and leaves the list empty.
    const bool odc = detail::TextIs(probe.Bytes(0, 6), "070707");
    detail::WalkCpio(
        probe, odc ? detail::kOdc : detail::kNewc,
        [&](ByteView name, std::uint64_t mode, std::uint64_t data, std::uint64_t size) {
            if (entries.size() < maxEntries) {
                entries.push_back({std::string(name.span().begin(), name.span().end()), mode, data, size});
            }
        });
    return entries;
}

}  // namespace kestrel::embedded
