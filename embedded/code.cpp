// Bytecode: a Java class walked through its constant pool, fields, methods and attributes to its last byte;
// a DEX file by its header's size and Adler-32; a WebAssembly module section by section.
#include <zlib.h>

#include <string>

#include "embedded/identify.h"

namespace kestrel::embedded::detail {
namespace {

// Attributes: a count, then for each a name index and a 32-bit length; the offset after them.
std::optional<std::uint64_t> SkipAttributes(Probe& probe, std::uint64_t at) {
    const std::optional<std::uint16_t> count = probe.U16(at, Endian::kBig);
    if (!count) {
        return std::nullopt;
    }
    // An empty table still takes its two count bytes, so the returned offset moves on even when
    // the count is 0.
    at += 2;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // The length follows the two-byte name index: a length of 10 makes 16 bytes in all.
        // Attributes nested in the body are covered by it and not walked.
        const std::optional<std::uint32_t> length = probe.U32(at + 2, Endian::kBig);
        if (!length || !probe.Holds(at + 6, *length)) {
            return std::nullopt;
        }
        at += 6 + std::uint64_t{*length};
    }
    return at;
}

// Fields or methods: a count, then for each six bytes and its attributes.
std::optional<std::uint64_t> SkipMembers(Probe& probe, std::uint64_t at, std::uint64_t& members) {
    const std::optional<std::uint16_t> count = probe.U16(at, Endian::kBig);
    if (!count) {
        return std::nullopt;
    }
    at += 2;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // The six bytes are the access flags, name index and descriptor index; none of them
        // changes the size.
        const std::optional<std::uint64_t> next = SkipAttributes(probe, at + 6);
        if (!next) {
            return std::nullopt;
        }
        at = *next;
    }
    // Set only once the whole table is walked, so a failure leaves the caller's count alone.
    members = *count;
    return at;
}

}  // namespace

// A class file stores no total length, so its size is the offset at which the walk ends, and one
// failed step refuses the whole candidate.
std::optional<Identified> IdentifyJavaClass(Probe& probe, ScanContext&) {
    const std::uint16_t major = probe.U16(6, Endian::kBig).value_or(0);
    const std::uint16_t constants = probe.U16(8, Endian::kBig).value_or(0);
    // A fat Mach-O shares the magic and keeps its architecture count in these bytes: two
    // architectures read as major 2 and are refused.
    if (major < 45 || major > 80 || constants == 0) {
        return std::nullopt;
    }
    std::uint64_t at = 10;
    // The stored count is one more than the highest index, and entry 0 has no bytes: a count of 10
    // covers indexes 1 to 9.
    for (std::uint32_t index = 1; index < constants; ++index) {
        const std::optional<std::uint8_t> tag = probe.U8(at);
        if (!tag) {
            return std::nullopt;
        }
        switch (*tag) {
            case 1:  // Utf8
                at += 3 + std::uint64_t{probe.U16(at + 1, Endian::kBig).value_or(0)};
                break;
            case 3:
            case 4:
            case 9:
            case 10:
            case 11:
            case 12:
            case 17:
            case 18:
                at += 5;
                break;
            case 5:  // Long and Double take two entries
            case 6:
                at += 9;
                // The second index has no bytes in the file; without this step the walk would take
                // what follows the pool for another constant.
                ++index;
                break;
            case 7:
            case 8:
            case 16:
            case 19:
            case 20:
                at += 3;
                break;
            case 15:
                at += 4;
                break;
            default:
                // The size of an unknown constant is unknown too, so the walk cannot go on past
                // it.
                return std::nullopt;
        }
    }
    const std::uint16_t thisClass = probe.U16(at + 2, Endian::kBig).value_or(0);
    // An unreadable count becomes 65535, whose 131070 bytes then fail the Holds test below.
    const std::uint16_t interfaces = probe.U16(at + 6, Endian::kBig).value_or(UINT16_MAX);
    if (thisClass == 0 || thisClass >= constants || !probe.Holds(at + 8, std::uint64_t{interfaces} * 2)) {
        return std::nullopt;
    }
    std::uint64_t fields = 0;
    std::uint64_t methods = 0;
    // Each table starts where the one before it ended, and an empty result passes through the
    // remaining steps.
    std::optional<std::uint64_t> next = SkipMembers(probe, at + 8 + std::uint64_t{interfaces} * 2, fields);
    next = next ? SkipMembers(probe, *next, methods) : std::nullopt;
    next = next ? SkipAttributes(probe, *next) : std::nullopt;
    if (!next || *next > probe.room()) {
        return std::nullopt;
    }
    Identified found = Extent(probe, *next,
                              "version " + std::to_string(major) + ", " + std::to_string(constants - 1) +
                                  " constants, " + std::to_string(methods) + " methods");
    found.format = "Java class";
    found.kind = HitKind::kCode;
    return found;
}

std::optional<Identified> IdentifyDex(Probe& probe, ScanContext&) {
    const ByteView version = probe.Bytes(4, 4);
    const std::uint32_t size = probe.U32(32).value_or(0);
    if (version.size() != 4 || version.U8(3).value_or(1) != 0 || probe.U32(36).value_or(0) != 0x70 ||
        probe.U32(40).value_or(0) != 0x12345678 || size < 0x70) {
        return std::nullopt;
    }
    std::string digits;
    for (const std::uint8_t c : version.Clip(0, 3).span()) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        digits.push_back(static_cast<char>(c));
    }
    // The Adler-32 of everything after the checksum, where the file lies wholly in the range.
    if (probe.Holds(0, size)) {
        uLong adler = adler32(0, nullptr, 0);
        // Bytes may return less than asked, so the sum is built piece by piece; an empty piece
        // must end the loop, as at would no longer move.
        for (std::uint64_t at = 12; at < size;) {
            const ByteView piece = probe.Bytes(at, size - at);
            if (piece.empty()) {
                return std::nullopt;
            }
            adler = adler32(adler, piece.span().data(), static_cast<uInt>(piece.size()));
            at += piece.size();
        }
        if (adler != probe.U32(8).value_or(0)) {
            return std::nullopt;
        }
    }
    // A file that runs past the range gets here on its header alone, its checksum untested.
    return Extent(probe, size, "version " + digits);
}

std::optional<Identified> IdentifyWasm(Probe& probe, ScanContext&) {
    if (probe.U32(4).value_or(0) != 1) {
        return std::nullopt;
    }
    std::uint64_t at = 8;
    std::uint64_t sections = 0;
    // The last known section's id, which the next must exceed. Section 12 belongs before 10 and
    // 11, so these may follow it: 9, 12, 10, 11 passes.
    std::uint8_t lastId = 0;
    while (probe.Holds(at, 2)) {
        const std::uint8_t id = probe.U8(at).value_or(0xFF);
        // Known sections, each once and in order; custom sections (0) anywhere.
        if (id > 12 || (id != 0 && id <= lastId && !(lastId == 12 && id < 12 && id > 9))) {
            break;
        }
        std::uint64_t size = 0;
        std::uint64_t field = at + 1;
        unsigned shift = 0;
        // The size is LEB128, seven bits a byte, lowest first: 0x80 0x02 gives 256. With at 8,
        // field stops at 10, the body starts at 11 and the next section at 267.
        for (;; ++field, shift += 7) {
            const std::optional<std::uint8_t> byte = probe.U8(field);
            if (!byte || shift > 28) {
                // A sixth size byte or an unreadable one ends the module before this section, as
                // the breaks of the outer loop do.
                return sections == 0
                           ? std::nullopt
                           : std::optional(Extent(probe, at, std::to_string(sections) + " sections"));
            }
            size |= std::uint64_t{*byte & 0x7Fu} << shift;
            if ((*byte & 0x80) == 0) {
                break;
            }
        }
        if (!probe.Holds(field + 1, size)) {
            // The cut section is not counted, and at still points to its start.
            break;
        }
        lastId = id == 0 ? lastId : id;
        at = field + 1 + size;
        ++sections;
    }
    // The eight header bytes alone do not make a hit.
    if (sections == 0) {
        return std::nullopt;
    }
    return Extent(probe, at, std::to_string(sections) + " sections");
}

}  // namespace kestrel::embedded::detail
