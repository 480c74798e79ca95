// ELF, PE, Mach-O and fat Mach-O: the header's fields checked against each other, and the extent taken as
// the furthest byte any table, segment or section of the file claims.
#include <algorithm>
#include <string>

#include "embedded/identify.h"

namespace kestrel::embedded::detail {
namespace {

// Recognises executable containers from their header fields and measures how far each one reaches.
// An identifier reads fields through the probe, returns nullopt as soon as a check fails, then
// raises a running end over the parts the headers describe and passes it to Extent with a short
// description. None of them rejects on the leading magic, so they count on being called after it
// matched. IdentifyFat may hand its probe and context on to IdentifyJavaClass, because the two
// formats share a magic.
std::string ElfMachine(std::uint16_t machine) {
    switch (machine) {
        case 3:
            return "x86";
        case 8:
            return "MIPS";
        case 20:
            return "PowerPC";
        case 21:
            return "PowerPC64";
        case 40:
            return "ARM";
        case 62:
            return "x86-64";
        case 183:
            return "AArch64";
        case 243:
            return "RISC-V";
        default:
            return "machine " + std::to_string(machine);
    }
}

// The furthest end of count entries of a table, each giving (offset, size) through read.
template <class ReadEntry>
std::optional<std::uint64_t> FurthestEnd(std::uint64_t count, ReadEntry readEntry) {
    // A table with no entries yields 0, which leaves the caller's maximum as it was.
    std::uint64_t end = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::optional<std::uint64_t> entryEnd = readEntry(i);
        // One unreadable entry voids the whole table, so a partly read table cannot pass for a
        // shorter file.
        if (!entryEnd) {
            return std::nullopt;
        }
        end = std::max(end, *entryEnd);
    }
    return end;
}

}  // namespace

std::optional<Identified> IdentifyElf(Probe& probe, ScanContext&) {
    // A field that cannot be read becomes 0, which is no valid class, byte order or version, so a
    // cut header fails the same test as a wrong one.
    const std::uint8_t elfClass = probe.U8(4).value_or(0);
    const std::uint8_t data = probe.U8(5).value_or(0);
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2) || probe.U8(6).value_or(0) != 1) {
        return std::nullopt;
    }
    // Class and byte order must be settled first: they decide the place, width and order of the
    // fields below.
    const bool wide = elfClass == 2;
    const Endian endian = data == 1 ? Endian::kLittle : Endian::kBig;
    const std::uint16_t type = probe.U16(16, endian).value_or(0);
    const std::uint16_t machine = probe.U16(18, endian).value_or(0);
    // Types 1 to 4 are relocatable, executable, shared object and core; system-specific types are
    // refused.
    if (type < 1 || type > 4 || probe.U32(20, endian).value_or(0) != 1) {
        return std::nullopt;
    }
    // The layouts part at the entry address before these fields, 8 bytes wide in ELF64 and 4 in
    // ELF32.
    const std::uint64_t phoff =
        wide ? probe.U64(32, endian).value_or(UINT64_MAX) : probe.U32(28, endian).value_or(0);
    const std::uint64_t shoff =
        wide ? probe.U64(40, endian).value_or(UINT64_MAX) : probe.U32(32, endian).value_or(0);
    // From the header size on, both classes have the same run of 2-byte fields, so only the base
    // differs.
    const std::uint64_t fields = wide ? 52 : 40;
    const std::uint16_t ehsize = probe.U16(fields, endian).value_or(0);
    const std::uint16_t phentsize = probe.U16(fields + 2, endian).value_or(0);
    const std::uint16_t phnum = probe.U16(fields + 4, endian).value_or(0);
    const std::uint16_t shentsize = probe.U16(fields + 6, endian).value_or(0);
    const std::uint16_t shnum = probe.U16(fields + 8, endian).value_or(0);
    // An entry size is checked only when its table has entries. A header with neither table is
    // refused, since nothing past it could be measured.
    if (ehsize != (wide ? 64 : 52) || (phnum > 0 && phentsize != (wide ? 56 : 32)) ||
        (shnum > 0 && shentsize != (wide ? 64 : 40)) || (phnum == 0 && shnum == 0)) {
        return std::nullopt;
    }
    // Nine ELF64 program headers at offset 64 end at 64 + 9 * 56 = 568.
    const std::uint64_t phEnd = phnum == 0 ? 0 : EndOf(phoff, std::uint64_t{phnum} * phentsize);
    const std::uint64_t shEnd = shnum == 0 ? 0 : EndOf(shoff, std::uint64_t{shnum} * shentsize);
    if ((phnum > 0 && !probe.Holds(phoff, phEnd - phoff)) ||
        (shnum > 0 && !probe.Holds(shoff, shEnd - shoff))) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> segments = FurthestEnd(phnum, [&](std::uint64_t i) {
        const std::uint64_t at = phoff + i * phentsize;
        // ELF64 places the segment's flags before its offset, so the offset is at 8 there and at 4
        // in ELF32. The size taken is the one in the file, not in memory.
        const std::optional<std::uint64_t> offset = probe.Word(wide ? at + 8 : at + 4, wide, endian);
        const std::optional<std::uint64_t> size = probe.Word(wide ? at + 32 : at + 16, wide, endian);
        return offset && size ? std::optional(EndOf(*offset, *size)) : std::nullopt;
    });
    const std::optional<std::uint64_t> sections = FurthestEnd(shnum, [&](std::uint64_t i) {
        const std::uint64_t at = shoff + i * shentsize;
        const std::optional<std::uint32_t> kind = probe.U32(at + 4, endian);
        const std::optional<std::uint64_t> offset = probe.Word(wide ? at + 24 : at + 16, wide, endian);
        const std::optional<std::uint64_t> size = probe.Word(wide ? at + 32 : at + 20, wide, endian);
        if (!kind || !offset || !size) {
            return std::optional<std::uint64_t>();
        }
        return std::optional<std::uint64_t>(*kind == 8 ? 0 : EndOf(*offset, *size));  // NOBITS: no bytes
    });
    if (!segments || !sections) {
        return std::nullopt;
    }
    // No order of tables and contents is assumed: whichever ends last sets the extent.
    const std::uint64_t end = std::max({std::uint64_t{ehsize}, phEnd, shEnd, *segments, *sections});
    return Extent(probe, end,
                  std::string(wide ? "ELF64 " : "ELF32 ") + ElfMachine(machine) +
                      (endian == Endian::kLittle ? ", little-endian" : ", big-endian"));
}

std::optional<Identified> IdentifyPe(Probe& probe, ScanContext&) {
    // An unreadable offset becomes UINT32_MAX and fails the upper bound. The lower bound keeps the
    // PE signature clear of the 64-byte DOS header.
    const std::uint32_t lfanew = probe.U32(0x3C).value_or(UINT32_MAX);
    if (lfanew < 0x40 || lfanew > 0x10000 || probe.U32(lfanew).value_or(0) != 0x00004550) {
        return std::nullopt;
    }
    const std::uint16_t machine = probe.U16(lfanew + 4).value_or(0);
    const std::uint16_t sections = probe.U16(lfanew + 6).value_or(0);
    const std::uint16_t optionalSize = probe.U16(lfanew + 20).value_or(0);
    // The 4-byte signature and the 20-byte COFF header come before the optional header.
    const std::uint64_t optional = std::uint64_t{lfanew} + 24;
    const std::uint16_t magic = probe.U16(optional).value_or(0);
    const bool plus = magic == 0x20B;
    // 112 and 96 are the sizes of the optional header's fixed part, which ends where the data
    // directories begin.
    if (sections == 0 || sections > 96 || (magic != 0x10B && !plus) || optionalSize < (plus ? 112 : 96)) {
        return std::nullopt;
    }
    const std::uint64_t headers = probe.U32(optional + 60).value_or(0);
    const std::uint64_t table = optional + optionalSize;
    if (!probe.Holds(table, std::uint64_t{sections} * 40) || headers < table) {
        return std::nullopt;
    }
    std::uint64_t end = std::max(headers, table + std::uint64_t{sections} * 40);
    for (std::uint64_t i = 0; i < sections; ++i) {
        const std::uint64_t raw = probe.U32(table + i * 40 + 16).value_or(0);
        const std::uint64_t pointer = probe.U32(table + i * 40 + 20).value_or(0);
        // A section without raw data has no bytes in the file, so its pointer is ignored. Both
        // values are 32-bit fields held in 64 bits, so the sum cannot wrap.
        end = raw == 0 ? end : std::max(end, pointer + raw);
    }
    // The certificate table is addressed by file offset and lies after the sections.
    const std::uint64_t directories = optional + (plus ? 112 : 96);
    const std::uint32_t count = probe.U32(directories - 4).value_or(0);
    // The certificate table is directory 4, at 4 * 8 = 32. The header must declare more than four
    // directories and have room for five: 112 + 40 = 152 bytes in PE32+.
    if (count > 4 && optionalSize >= (plus ? 112 : 96) + 5 * 8) {
        const std::uint64_t certificate = probe.U32(directories + 32).value_or(0);
        const std::uint64_t certificateSize = probe.U32(directories + 36).value_or(0);
        end = certificateSize == 0 ? end : std::max(end, certificate + certificateSize);
    }
    const char* name = machine == 0x14C                       ? "x86"
                       : machine == 0x8664                    ? "x86-64"
                       : machine == 0xAA64                    ? "AArch64"
                       : machine == 0x1C0 || machine == 0x1C4 ? "ARM"
                                                              : "other machine";
    return Extent(probe, end, std::string(plus ? "PE32+ " : "PE32 ") + name);
}

std::optional<Identified> IdentifyMachO(Probe& probe, ScanContext&) {
    // Reading the magic as big-endian shows the byte order it was stored in: FEEDFACE or FEEDFACF
    // means big-endian fields, the swapped forms little-endian ones.
    const std::uint32_t magic = probe.U32(0, Endian::kBig).value_or(0);
    const bool wide = magic == 0xFEEDFACF || magic == 0xCFFAEDFE;
    const Endian endian = magic == 0xFEEDFACE || magic == 0xFEEDFACF ? Endian::kBig : Endian::kLittle;
    const std::uint32_t cpu = probe.U32(4, endian).value_or(0);
    const std::uint32_t fileType = probe.U32(12, endian).value_or(0);
    const std::uint32_t commands = probe.U32(16, endian).value_or(0);
    const std::uint32_t commandsSize = probe.U32(20, endian).value_or(0);
    const std::uint64_t header = wide ? 32 : 28;
    // The top byte carries the 64-bit flag, so 0x0100000C and 12 both give family 12.
    const std::uint32_t family = cpu & 0x00FFFFFF;
    const bool knownCpu = family == 7 || family == 12 || family == 18;
    // A load command takes at least 8 bytes, so the area's size limits the count and with it the
    // loop.
    if (!knownCpu || fileType < 1 || fileType > 12 || commands == 0 || commands > commandsSize / 8 ||
        !probe.Holds(header, commandsSize)) {
        return std::nullopt;
    }
    std::uint64_t end = header + commandsSize;
    std::uint64_t at = header;
    for (std::uint32_t i = 0; i < commands; ++i) {
        const std::uint32_t command = probe.U32(at, endian).value_or(0);
        const std::uint32_t size = probe.U32(at + 4, endian).value_or(0);
        // The position never passes the end of the command area, so the subtraction cannot wrap;
        // the minimum of 8 makes each step advance.
        if (size < 8 || size % 4 != 0 || size > header + commandsSize - at) {
            return std::nullopt;
        }
        if (command == 0x1 && size >= 56) {  // LC_SEGMENT
            end = std::max(
                end, EndOf(probe.U32(at + 32, endian).value_or(0), probe.U32(at + 36, endian).value_or(0)));
        } else if (command == 0x19 && size >= 72) {  // LC_SEGMENT_64
            end = std::max(
                end, EndOf(probe.U64(at + 40, endian).value_or(0), probe.U64(at + 48, endian).value_or(0)));
        } else if (command == 0x2 &&
                   size >= 24) {  // LC_SYMTAB: an object's symbols and names follow its sections
            // A symbol entry is 16 bytes in a 64-bit file and 12 in a 32-bit one: 100 symbols at
            // 4096 end at 5696 or 5296.
            end = std::max(
                {end, EndOf(probe.U32(at + 16, endian).value_or(0), probe.U32(at + 20, endian).value_or(0)),
                 EndOf(probe.U32(at + 8, endian).value_or(0),
                       std::uint64_t{probe.U32(at + 12, endian).value_or(0)} * (wide ? 16 : 12))});
        }
        at += size;
    }
    const char* name = family == 7    ? (wide ? "x86-64" : "x86")
                       : family == 12 ? (wide ? "arm64" : "ARM")
                                      : "PowerPC";
    return Extent(probe, end, std::string(wide ? "Mach-O 64 " : "Mach-O 32 ") + name);
}

std::optional<Identified> IdentifyFat(Probe& probe, ScanContext& context) {
    const std::uint32_t count = probe.U32(4, Endian::kBig).value_or(0);
    // A Java class has its major version (45 and up) where a fat header has its architecture count.
    if (count >= 45) {
        return IdentifyJavaClass(probe, context);
    }
    // The header is 8 bytes and an architecture entry 20, so two architectures end the table at
    // 48.
    if (count == 0 || !probe.Holds(8, std::uint64_t{count} * 20)) {
        return std::nullopt;
    }
    std::uint64_t end = 8 + std::uint64_t{count} * 20;
    const std::uint64_t table = end;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 8 + i * 20;
        const std::uint32_t offset = probe.U32(at + 8, Endian::kBig).value_or(0);
        const std::uint32_t size = probe.U32(at + 12, Endian::kBig).value_or(0);
        const std::uint32_t align = probe.U32(at + 16, Endian::kBig).value_or(99);
        // The alignment is an exponent: 14 asks for a multiple of 16384. Testing it against 15
        // first keeps the shift in range, and the default of 99 makes an unreadable entry fail.
        if (align > 15 || offset < table || offset % (std::uint32_t{1} << align) != 0 || size == 0) {
            return std::nullopt;
        }
        end = std::max(end, EndOf(offset, size));
    }
    return Extent(probe, end, std::to_string(count) + (count == 1 ? " architecture" : " architectures"));
}

}  // namespace kestrel::embedded::detail
