// Thin Mach-O files, 32- and 64-bit in either byte order: the header, the load commands, every segment and
// its sections, and the tables the link-edit commands point at.
#include <algorithm>
#include <string>

#include "formats/format_readers.h"
#include "formats/machine_names.h"

namespace kestrel::formats {
namespace {

// Turns the header and load commands of a thin Mach-O slice into regions of the shared
// SliceReader. ReadMachO settles byte order and width from the magic, then MachOReader records the
// header and walks the commands in file order, handing each to ReadCommand. Segments go on to
// ReadSegment, which adds the segment before its sections and their relocations; link-edit
// commands add the tables they point at. Offsets are handed to Add as slice offsets. A damaged
// command list ends the walk with a warning, and the regions added until then stay.
constexpr std::uint32_t kMagic32 = 0xFEEDFACE;
constexpr std::uint32_t kMagic64 = 0xFEEDFACF;

constexpr std::uint32_t kLcSegment = 0x1;
constexpr std::uint32_t kLcSymtab = 0x2;
constexpr std::uint32_t kLcDysymtab = 0xB;
constexpr std::uint32_t kLcSegment64 = 0x19;
constexpr std::uint32_t kLcCodeSignature = 0x1D;
constexpr std::uint32_t kLcDyldInfo = 0x22;
// The same command with the high bit that tells the dynamic linker it must understand it; the
// body's layout is the same, so both values share one branch in ReadCommand.
constexpr std::uint32_t kLcDyldInfoOnly = 0x80000022;
// The bytes of a command other than a segment that hold every field read from it.
constexpr std::uint64_t kFieldsRead = 64;

// Commands whose body is one (offset, size) pair of link-edit data.
struct LinkEditCommand {
    std::uint32_t command;
    const char* name;
};
// Matched on the whole 32-bit command, so a value that carries the high bit must be listed with
// it. A further command that keeps its offset at byte 8 and its size at byte 12 needs no more than
// a row here.
constexpr LinkEditCommand kLinkEditCommands[] = {
    {0x1E, "segment split info"},   {0x26, "function starts"},           {0x29, "data in code"},
    {0x2B, "code signing DRs"},     {0x2E, "linker optimization hints"}, {0x80000033, "exports trie"},
    {0x80000034, "chained fixups"},
};

// Zero-fill section types have no bytes in the file.
bool IsZeroFill(std::uint32_t flags) {
    // The type is the low byte and the rest are attribute bits: flags 0x80000001 give type 1,
    // which is zero-fill.
    const std::uint32_t type = flags & 0xFF;
    return type == 0x1 || type == 0xC || type == 0x12;
}

// A fixed 16-byte name field, up to its first zero.
std::string FixedName(ByteView field) {
    // A name that uses all 16 bytes has no terminating zero, so the clip keeps the text from
    // running into the next field.
    return BytesAsText(field.Clip(0, 16).CString(0));
}

// Reads one slice, once: the segment and section counters run on through the whole walk and are
// not reset. The SliceReader is borrowed and must outlive this object.
class MachOReader {
  public:
    MachOReader(SliceReader& in, bool is64, Endian endian) : in_(in), is64_(is64), endian_(endian) {}

    void Read() {
        // The 64-bit header has four more bytes at its end, so the fields read below lie at the
        // same offsets in both widths.
        const std::uint64_t headerSize = is64_ ? 32 : 28;
        const ByteView header = in_.Read(0, headerSize);
        if (header.size() < headerSize) {
            in_.Fail("Mach-O header cut by the end of the file");
            return;
        }
        Slice& slice = in_.slice();
        slice.format = is64_ ? SliceFormat::kMachO64 : SliceFormat::kMachO32;
        slice.endian = endian_;
        slice.machine = MachOCpuName(U32(header, 4));
        in_.Add(RegionKind::kHeader, "Mach header", 0, headerSize);
        const std::uint64_t commands = U32(header, 16);
        const std::uint64_t commandsSize = U32(header, 20);
        in_.Add(RegionKind::kTable, "load commands", headerSize, commandsSize);
        ReadCommands(headerSize, commands, commandsSize);
    }

  private:
    // Widened to 64 bits so that a count times an entry size cannot overflow. A field outside the
    // view reads as 0, which makes a table of a short command look empty, and AddTable then skips
    // it.
    std::uint64_t U32(ByteView view, std::uint64_t offset) const {
        return view.U32(offset, endian_).value_or(0);
    }
    std::uint64_t U64(ByteView view, std::uint64_t offset) const {
        return view.U64(offset, endian_).value_or(0);
    }
    void ReadCommands(std::uint64_t start, std::uint64_t count, std::uint64_t size) {
        std::uint64_t end = start + size;
        if (end > in_.available()) {
            in_.Warn("the load commands (sizeofcmds " + std::to_string(size) + ") pass the end of the file");
            // Keeps end at or above start, so that the unsigned end - at in the loop cannot wrap.
            end = std::max(start, in_.available());
        }
        std::uint64_t at = start;
        // Every command takes at least 8 bytes, so the walk ends within sizeofcmds / 8 steps.
        for (std::uint64_t i = 0; i < count; ++i) {
            if (end - at < 8) {
                in_.Warn("load command " + std::to_string(i) + " of " + std::to_string(count) +
                         " lies outside sizeofcmds or the file");
                return;
            }
            const ByteView head = in_.Read(at, 8);
            const std::uint32_t command = static_cast<std::uint32_t>(U32(head, 0));
            const std::uint64_t commandSize = U32(head, 4);
            // A size under 8 would not even cover the command's own header, and 0 would leave the
            // walk on the same command. The limit end - at keeps at from passing end.
            if (commandSize < 8 || commandSize % 4 != 0 || commandSize > end - at) {
                in_.Warn("load command " + std::to_string(i) + " has size " + std::to_string(commandSize) +
                         ": the commands from it on are not read");
                return;
            }
            ReadCommand(command, at, commandSize);
            if (in_.full()) {
                return;
            }
            at += commandSize;
        }
    }

    // The command of size bytes at slice offset at. Segments are read entry by entry, however long; the
    // other commands' fields all lie in their first bytes.
    void ReadCommand(std::uint32_t command, std::uint64_t at, std::uint64_t size) {
        if (command == kLcSegment || command == kLcSegment64) {
            ReadSegment(at, size, command == kLcSegment64);
            return;
        }
        // Cut to the command's own size, so a short command's absent fields read as 0 instead of
        // as bytes of the command after it. The furthest field used is the indirect symbol count
        // at bytes 60 to 63.
        const ByteView body = in_.Read(at, std::min<std::uint64_t>(size, kFieldsRead));
        if (command == kLcSymtab) {
            // The command gives a count of symbols, not bytes: 100 symbols take 1600 bytes in a
            // 64-bit file and 1200 in a 32-bit one.
            AddTable("symbol table", U32(body, 8), U32(body, 12) * (is64_ ? 16 : 12));
            AddTable("string table", U32(body, 16), U32(body, 20));
        } else if (command == kLcDysymtab) {
            AddTable("indirect symbol table", U32(body, 56), U32(body, 60) * 4);
        } else if (command == kLcCodeSignature) {
            const std::uint64_t offset = U32(body, 8);
            const std::uint64_t length = U32(body, 12);
            // CSMAGIC_EMBEDDED_SIGNATURE, big-endian in every Mach-O file, and a length that fits.
            const ByteView blob = in_.Read(offset, 8);
            const bool superBlob =
                blob.U32(0, Endian::kBig) == 0xFADE0CC0u && blob.U32(4, Endian::kBig).value_or(0) <= length;
            // Add's result alone does not show that a region was appended, so the count is
            // compared too; otherwise back() could mark an earlier region as a signature.
            const std::size_t listed = in_.slice().regions.size();
            if (in_.Add(RegionKind::kCertificate, "code signature", offset, length) &&
                in_.slice().regions.size() > listed) {
                in_.slice().regions.back().signatureShape = superBlob;
            }
        } else if (command == kLcDyldInfo || command == kLcDyldInfoOnly) {
            static constexpr const char* kParts[] = {"rebase info", "bind info", "weak bind info",
                                                     "lazy bind info", "export info"};
            // Five (offset, size) pairs follow one another from byte 8, in the order of kParts:
            // part 3, the lazy bind info, has its offset at byte 32 and its size at byte 36.
            for (std::uint64_t part = 0; part < 5; ++part) {
                AddTable(kParts[part], U32(body, 8 + part * 8), U32(body, 12 + part * 8));
            }
        } else {
            for (const LinkEditCommand& linkEdit : kLinkEditCommands) {
                if (linkEdit.command == command) {
                    AddTable(linkEdit.name, U32(body, 8), U32(body, 12));
                }
            }
        }
    }

    // A link-edit table, when the command gives it any bytes.
    void AddTable(const std::string& name, std::uint64_t offset, std::uint64_t size) {
        if (size != 0) {
            in_.Add(RegionKind::kTable, name, offset, size);
        }
    }

    // The layout follows the command, not the file's header. With w the width of an address,
    // fields behind the addresses and sizes are found by one formula: the section count at 24 + 4
    // * w + 8 is byte 64 for LC_SEGMENT_64 and byte 48 for LC_SEGMENT.
    void ReadSegment(std::uint64_t at, std::uint64_t commandSize, bool segment64) {
        // LC_SEGMENT and LC_SEGMENT_64 differ in the width of their addresses and sizes.
        const std::uint64_t w = segment64 ? 8 : 4;
        const std::uint64_t headerSize = segment64 ? 72 : 56;
        const std::uint64_t sectionSize = segment64 ? 80 : 68;
        const auto word = [&](ByteView view, std::uint64_t offset) {
            return segment64 ? U64(view, offset) : U32(view, offset);
        };
        // Must come before the division below, where commandSize - headerSize would wrap for a
        // shorter command.
        if (commandSize < headerSize) {
            in_.Warn("short segment", "a segment command is shorter than its header; not read");
            return;
        }
        // Inside sizeofcmds, which lies in the file: every read below returns all it asks for.
        const ByteView body = in_.Read(at, headerSize);
        const std::string segment = FixedName(body.Clip(8, 16));
        const std::uint64_t vmaddr = word(body, 24);
        const std::uint64_t vmsize = word(body, 24 + w);
        const std::uint64_t fileoff = word(body, 24 + 2 * w);
        const std::uint64_t filesize = word(body, 24 + 3 * w);
        const std::uint64_t declared = U32(body, 24 + 4 * w + 8);
        if (!in_.Add(RegionKind::kSegment, segment, fileoff, filesize, {vmaddr, vmsize, segmentIndex_++})) {
            return;
        }
        // The command's size limits the section count: a 64-bit command of 232 bytes holds (232 -
        // 72) / 80 = 2 sections, so if it declares 5, two are read and a warning is given.
        const std::uint64_t fit = (commandSize - headerSize) / sectionSize;
        if (declared > fit) {
            in_.Warn("sections past their command",
                     "segment \"" + segment + "\": " + std::to_string(declared) + " sections declared, " +
                         std::to_string(fit) + " fit in its command");
        }
        const std::uint64_t count = std::min(declared, fit);
        for (std::uint64_t i = 0; i < count; ++i) {
            const ByteView section = in_.Read(at + headerSize + i * sectionSize, sectionSize);
            const std::uint64_t addr = word(section, 32);
            const std::uint64_t size = word(section, 32 + w);
            const std::uint64_t offset = U32(section, 32 + 2 * w);
            const auto flags = static_cast<std::uint32_t>(U32(section, 32 + 2 * w + 16));
            // The segment's name is taken from the section's own field, since object files put
            // sections of different segments into one unnamed segment.
            const std::string name = FixedName(section.Clip(16, 16)) + "," + FixedName(section.Clip(0, 16));
            // A zero-fill section is listed with 0 bytes in the file, while its vsize keeps the
            // size it has in memory.
            if (!in_.Add(RegionKind::kSection, name, offset, IsZeroFill(flags) ? 0 : size,
                         {addr, size, sectionIndex_++})) {
                return;
            }
            // Each relocation entry takes 8 bytes, so a count of 3 gives a table of 24 bytes; a
            // section without relocations adds none.
            AddTable("relocations of " + name, U32(section, 32 + 2 * w + 8),
                     U32(section, 32 + 2 * w + 12) * 8);
        }
    }

    SliceReader& in_;
    bool is64_;
    Endian endian_;
    std::uint64_t segmentIndex_ = 0;
    std::uint64_t sectionIndex_ = 0;
};

}  // namespace

void ReadMachO(SliceReader& in) {
    const auto magic = in.Read(0, 4).U32(0);
    if (!magic) {
        in.Fail("Mach-O magic cut by the end of the file");
        return;
    }
    // The first read takes the bytes as little-endian. A big-endian file starts with FE ED FA CE
    // or FE ED FA CF, matches neither constant that way, and is read again as big-endian below.
    const bool little = *magic == kMagic32 || *magic == kMagic64;
    const std::uint32_t native = little ? *magic : in.Read(0, 4).U32(0, Endian::kBig).value_or(0);
    if (native != kMagic32 && native != kMagic64) {
        in.Fail("no Mach-O magic");
        return;
    }
    MachOReader(in, native == kMagic64, little ? Endian::kLittle : Endian::kBig).Read();
}

}  // namespace kestrel::formats
