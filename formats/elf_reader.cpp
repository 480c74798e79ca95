// ELF32 and ELF64 in either byte order: one reader, its layout chosen by the class and the byte order passed
// along as a value.
#include <algorithm>
#include <string>
#include <vector>

#include "formats/elf_notes.h"
#include "formats/format_readers.h"
#include "formats/machine_names.h"

namespace kestrel::formats {
namespace {

// Field offsets of the two classes.
template <bool k64>
struct Layout {
    // File header fields. Addresses and offsets are 8 bytes wide in ELF64 and 4 in ELF32, which
    // moves what follows them: the entry address at 24 puts kPhoff at 32 or 28, and kShoff at 40
    // or 32.
    static constexpr std::uint64_t kHeader = k64 ? 64 : 52;
    static constexpr std::uint64_t kPhoff = k64 ? 32 : 28;
    static constexpr std::uint64_t kShoff = k64 ? 40 : 32;
    static constexpr std::uint64_t kPhentsize = k64 ? 54 : 42;
    static constexpr std::uint64_t kPhnum = k64 ? 56 : 44;
    static constexpr std::uint64_t kShentsize = k64 ? 58 : 46;
    static constexpr std::uint64_t kShnum = k64 ? 60 : 48;
    static constexpr std::uint64_t kShstrndx = k64 ? 62 : 50;

    static constexpr std::uint64_t kPhent = k64 ? 56 : 32;
    static constexpr std::uint64_t kPOffset = k64 ? 8 : 4;
    static constexpr std::uint64_t kPVaddr = k64 ? 16 : 8;
    static constexpr std::uint64_t kPFilesz = k64 ? 32 : 16;
    static constexpr std::uint64_t kPMemsz = k64 ? 40 : 20;
    static constexpr std::uint64_t kPAlign = k64 ? 48 : 28;

    static constexpr std::uint64_t kShent = k64 ? 64 : 40;
    static constexpr std::uint64_t kShType = 4;
    static constexpr std::uint64_t kShFlags = 8;
    static constexpr std::uint64_t kShAddr = k64 ? 16 : 12;
    static constexpr std::uint64_t kShOffset = k64 ? 24 : 16;
    static constexpr std::uint64_t kShSize = k64 ? 32 : 20;
    static constexpr std::uint64_t kShLink = k64 ? 40 : 24;
    static constexpr std::uint64_t kShInfo = k64 ? 44 : 28;
    static constexpr std::uint64_t kShAddralign = k64 ? 48 : 32;
};

constexpr std::uint32_t kShtNull = 0;
constexpr std::uint32_t kShtNote = 7;
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint32_t kPtNote = 4;
constexpr std::uint16_t kShnXindex = 0xFFFF;
constexpr std::uint16_t kPnXnum = 0xFFFF;

// A type not listed is shown by its hexadecimal value, so unknown segments can still be told
// apart.
std::string SegmentName(std::uint32_t type) {
    switch (type) {
        case 0:
            return "NULL";
        case 1:
            return "LOAD";
        case 2:
            return "DYNAMIC";
        case 3:
            return "INTERP";
        case 4:
            return "NOTE";
        case 5:
            return "SHLIB";
        case 6:
            return "PHDR";
        case 7:
            return "TLS";
        case 0x6474E550:
            return "GNU_EH_FRAME";
        case 0x6474E551:
            return "GNU_STACK";
        case 0x6474E552:
            return "GNU_RELRO";
        case 0x6474E553:
            return "GNU_PROPERTY";
        default:
            return HexName(type);
    }
}

// The entries of a table that lie wholly in the slice, warning when the header claims more.
std::uint64_t EntriesInSlice(SliceReader& in, const char* table, std::uint64_t offset, std::uint64_t count,
                             std::uint64_t stride) {
    const std::uint64_t available = in.available();
    // Stride must not be 0, which ElfReader's Stride ensures. With 1000 bytes available, offset
    // 900 and stride 40, 100 / 40 = 2 entries fit; an offset at or past the end gives 0.
    const std::uint64_t fit = offset < available ? (available - offset) / stride : 0;
    if (count > fit) {
        in.Warn(std::string(table) + ": " + std::to_string(count) + " entries declared, " +
                std::to_string(fit) + " lie in the file");
        return fit;
    }
    return count;
}

// The table's declared extent, saturated where count * stride would pass 2^64.
std::uint64_t TableSize(std::uint64_t count, std::uint64_t stride) {
    // Only the escaped section count of ELF64, a 64-bit field, can grow that large: segment counts
    // have at most 32 bits and strides at most 16.
    return std::min(count, UINT64_MAX / stride) * stride;
}

template <bool k64>
class ElfReader {
    using L = Layout<k64>;

  public:
    ElfReader(SliceReader& in, Endian endian) : in_(in), endian_(endian) {}

    void Read() {
        const ByteView header = in_.Read(0, L::kHeader);
        if (header.size() < L::kHeader) {
            in_.Fail(std::string(k64 ? "ELF64" : "ELF32") + " header cut by the end of the file");
            return;
        }
        Slice& slice = in_.slice();
        slice.format = k64 ? SliceFormat::kElf64 : SliceFormat::kElf32;
        slice.endian = endian_;
        slice.machine = ElfMachineName(U16(header, 18));
        in_.Add(RegionKind::kHeader, "ELF header", 0, L::kHeader);

        // Every field is taken before the next read, which may reuse the header's window.
        const std::uint64_t phoff = Word(header, L::kPhoff);
        const std::uint64_t phentsize = U16(header, L::kPhentsize);
        const std::uint64_t shentsize = U16(header, L::kShentsize);
        const std::uint64_t shoff = Word(header, L::kShoff);
        std::uint64_t shnum = U16(header, L::kShnum);
        std::uint64_t shstrndx = U16(header, L::kShstrndx);
        std::uint64_t phnum = U16(header, L::kPhnum);
        // Large counts escape into section 0: e_shnum 0 with the count in its sh_size, e_shstrndx SHN_XINDEX
        // with the index in its sh_link, e_phnum PN_XNUM with the count in its sh_info.
        const bool escapes = shoff != 0 && (shnum == 0 || shstrndx == kShnXindex || phnum == kPnXnum);
        if (escapes) {
            const ByteView first = in_.Read(shoff, L::kShent);
            if (first.size() < L::kShent) {
                in_.Warn("section 0, which holds the escaped counts, lies outside the file");
            } else {
                shnum = shnum == 0 ? Word(first, L::kShSize) : shnum;
                shstrndx = shstrndx == kShnXindex ? U32(first, L::kShLink) : shstrndx;
                phnum = phnum == kPnXnum ? U32(first, L::kShInfo) : phnum;
            }
        }
        ReadSegments(phoff, phnum, phentsize);
        if (shoff == 0) {
            if (shnum != 0) {
                in_.Warn("e_shnum is " + std::to_string(shnum) + " but e_shoff is 0: no section headers");
            }
        } else {
            ReadSections(shoff, shnum, shentsize, shstrndx);
        }
        ReadNotes();
    }

  private:
    // A field outside the view reads as 0, so an entry cut short yields zeros and no error. The
    // results are 64 bits wide to keep later offset arithmetic in that width.
    std::uint64_t U16(ByteView view, std::uint64_t offset) const {
        return view.U16(offset, endian_).value_or(0);
    }
    std::uint64_t U32(ByteView view, std::uint64_t offset) const {
        return view.U32(offset, endian_).value_or(0);
    }
    std::uint64_t Word(ByteView view, std::uint64_t offset) const {
        return k64 ? view.U64(offset, endian_).value_or(0) : U32(view, offset);
    }

    // The stride of a table: its declared entry size, unless that is too small to hold an entry.
    std::uint64_t Stride(const char* table, std::uint64_t declared, std::uint64_t needed) {
        // A larger entry size is kept: entries are then stepped over by it while only the known
        // fields are read. The result is never 0, which the divisions by it rely on. A declared 0
        // for ELF64 program headers becomes 56.
        if (declared >= needed) {
            return declared;
        }
        in_.Warn(std::string(table) + ": entry size " + std::to_string(declared) + " is below " +
                 std::to_string(needed) + "; read as " + std::to_string(needed));
        return needed;
    }

    // Where notes lie: a note section's or a PT_NOTE segment's extent and alignment.
    struct NoteArea {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint64_t align = 0;
        bool segment = false;
    };

    // The notes of the note sections and PT_NOTE segments in file order, each byte walked once: a segment
    // over the sections already walked (an executable's) is not walked again, one without sections (a core
    // file's) is. The walks together take at most the file's size.
    void ReadNotes() {
        std::stable_sort(noteAreas_.begin(), noteAreas_.end(), [](const NoteArea& a, const NoteArea& b) {
            return a.offset != b.offset ? a.offset < b.offset : !a.segment && b.segment;
        });
        std::uint64_t walked = 0;
        for (const NoteArea& area : noteAreas_) {
            if (area.offset < walked) {
                if (!area.segment) {
                    in_.Warn("overlapping notes",
                             "a note section at " + HexName(area.offset) +
                                 " overlaps notes already listed; its notes are not listed");
                }
                continue;
            }
            ReadElfNotes(in_, area.offset, area.size, area.align, endian_);
            walked = area.size > UINT64_MAX - area.offset ? UINT64_MAX : area.offset + area.size;
        }
    }

    void ReadSegments(std::uint64_t phoff, std::uint64_t phnum, std::uint64_t phentsize) {
        if (phnum == 0) {
            return;
        }
        const std::uint64_t stride = Stride("program headers", phentsize, L::kPhent);
        if (!in_.Add(RegionKind::kTable, "program headers", phoff, TableSize(phnum, stride))) {
            return;
        }
        const std::uint64_t count = EntriesInSlice(in_, "program headers", phoff, phnum, stride);
        for (std::uint64_t i = 0; i < count; ++i) {
            const ByteView entry = in_.Read(phoff + i * stride, L::kPhent);
            const std::uint32_t type = static_cast<std::uint32_t>(U32(entry, 0));
            if (type == kPtNote) {
                noteAreas_.push_back(
                    {Word(entry, L::kPOffset), Word(entry, L::kPFilesz), Word(entry, L::kPAlign), true});
            }
            if (!in_.Add(RegionKind::kSegment, SegmentName(type), Word(entry, L::kPOffset),
                         Word(entry, L::kPFilesz), {Word(entry, L::kPVaddr), Word(entry, L::kPMemsz), i})) {
                return;
            }
        }
    }

    void ReadSections(std::uint64_t shoff, std::uint64_t shnum, std::uint64_t shentsize,
                      std::uint64_t shstrndx) {
        const std::uint64_t stride = Stride("section headers", shentsize, L::kShent);
        if (!in_.Add(RegionKind::kTable, "section headers", shoff, TableSize(shnum, stride))) {
            return;
        }
        const std::uint64_t count = EntriesInSlice(in_, "section headers", shoff, shnum, stride);
        // The names' table, read through its header once; names never reach past its declared end.
        std::uint64_t namesOffset = 0;
        std::uint64_t namesEnd = 0;
        if (shstrndx < count) {
            const ByteView names = in_.Read(shoff + shstrndx * stride, L::kShent);
            namesOffset = Word(names, L::kShOffset);
            const std::uint64_t namesSize = Word(names, L::kShSize);
            namesEnd = namesSize > UINT64_MAX - namesOffset ? UINT64_MAX : namesOffset + namesSize;
        } else if (count > 0 && shstrndx != 0) {
            in_.Warn("section-name table index " + std::to_string(shstrndx) + " is not below " +
                     std::to_string(count) + ": sections are unnamed");
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const ByteView entry = in_.Read(shoff + i * stride, L::kShent);
            const std::uint64_t nameOffset = U32(entry, 0);
            const std::uint64_t type = U32(entry, L::kShType);
            const std::uint64_t size = Word(entry, L::kShSize);
            const std::uint64_t offset = Word(entry, L::kShOffset);
            const std::uint64_t address = Word(entry, L::kShAddr);
            const std::uint64_t flags = Word(entry, L::kShFlags);
            if (type == kShtNote && size != 0) {
                noteAreas_.push_back({offset, size, Word(entry, L::kShAddralign), false});
            }
            // The name's read may reuse the entry's window: the entry is not looked at after it.
            std::string name = nameOffset < namesEnd - namesOffset
                                   ? in_.Name(namesOffset + nameOffset, namesEnd)
                                   : std::string();
            // An inactive (null) section has no bytes; section 0's size may hold the escaped section count.
            const bool noBytes = type == kShtNobits || type == kShtNull;
            // Add lists nothing for a section past 2^64: only a region it did add takes the flags.
            const std::size_t listed = in_.slice().regions.size();
            if (!in_.Add(RegionKind::kSection, std::move(name), offset, noBytes ? 0 : size,
                         {address, size, i})) {
                return;
            }
            if (in_.slice().regions.size() > listed) {
                in_.slice().regions.back().flags = flags;
            }
        }
    }

    SliceReader& in_;
    Endian endian_;
    // Bounded by the tables' entries that lie in the file.
    std::vector<NoteArea> noteAreas_;
};

}  // namespace

// Settles the byte order and the class from single bytes, which need no byte order themselves,
// before any wider field is read.
void ReadElf(SliceReader& in) {
    // Six bytes reach just past the class at 4 and the data encoding at 5; a shorter input leaves
    // one or both without a value.
    const ByteView ident = in.Read(0, 6);
    const auto elfClass = ident.U8(4);
    const auto data = ident.U8(5);
    if (!elfClass || !data) {
        in.Fail("ELF identification cut by the end of the file");
        return;
    }
    if (*data != 1 && *data != 2) {
        in.Fail("ELF data encoding " + std::to_string(*data) + " is neither little- nor big-endian");
        return;
    }
    const Endian endian = *data == 1 ? Endian::kLittle : Endian::kBig;
    // The class picks the template instance, so all field offsets and word widths are fixed at
    // compile time, while the byte order stays a run-time value.
    if (*elfClass == 1) {
        ElfReader<false>(in, endian).Read();
    } else if (*elfClass == 2) {
        ElfReader<true>(in, endian).Read();
    } else {
        in.Fail("ELF class " + std::to_string(*elfClass) + " is neither 32- nor 64-bit");
    }
}

}  // namespace kestrel::formats
