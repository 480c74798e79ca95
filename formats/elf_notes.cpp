// ELF notes: each a 12-byte header (the sizes of its owner's name and of its description, and its type), the
// name and the description; the description and the next note start at multiples of the alignment.
#include "formats/elf_notes.h"

#include <algorithm>
#include <string>

namespace kestrel::formats {
namespace {

struct NoteType {
    const char* owner;
    std::uint32_t type;
    const char* name;
};

constexpr NoteType kNoteTypes[] = {
    {"GNU", 1, "NT_GNU_ABI_TAG"},
    {"GNU", 2, "NT_GNU_HWCAP"},
    {"GNU", 3, "NT_GNU_BUILD_ID"},
    {"GNU", 4, "NT_GNU_GOLD_VERSION"},
    {"GNU", 5, "NT_GNU_PROPERTY_TYPE_0"},
    {"CORE", 1, "NT_PRSTATUS"},
    {"CORE", 2, "NT_FPREGSET"},
    {"CORE", 3, "NT_PRPSINFO"},
    {"CORE", 6, "NT_AUXV"},
    {"CORE", 0x46494C45, "NT_FILE"},
    {"CORE", 0x53494749, "NT_SIGINFO"},
    {"LINUX", 0x202, "NT_X86_XSTATE"},
    {"stapsdt", 3, "NT_STAPSDT"},
    {"Go", 4, "NT_GO_BUILDID"},
    {"FDO", 0xCAFE1A7E, "NT_FDO_PACKAGING_METADATA"},
};

std::string TypeName(const std::string& owner, std::uint32_t type) {
    for (const NoteType& known : kNoteTypes) {
        if (owner == known.owner && type == known.type) {
            return known.name;
        }
    }
    return HexName(type);
}

// n (below 2^34: sums of 32-bit sizes) rounded up to a multiple of align, 4 or 8.
std::uint64_t Padded(std::uint64_t n, std::uint64_t align) {
    return (n + align - 1) / align * align;
}

}  // namespace

void ReadElfNotes(SliceReader& in, std::uint64_t offset, std::uint64_t size, std::uint64_t align,
                  Endian endian) {
    const std::uint64_t pad = align == 8 ? 8 : 4;
    const std::uint64_t available = in.available();
    if (offset >= available) {
        return;
    }
    // The notes that lie in the file: a note cut by its section's end or the file's is the last one read.
    const std::uint64_t end = offset + std::min(size, available - offset);
    for (std::uint64_t at = offset; end - at >= 12;) {
        const ByteView header = in.Read(at, 12);
        const std::uint64_t nameSize = header.U32(0, endian).value_or(0);
        const std::uint64_t descriptionSize = header.U32(4, endian).value_or(0);
        const std::uint32_t type = header.U32(8, endian).value_or(0);
        // The description starts where the header and name, padded, end; the next note where it, padded,
        // ends.
        const std::uint64_t noteSize = Padded(Padded(12 + nameSize, pad) + descriptionSize, pad);
        // The owner's name without its terminating zero, at most 4 KiB of it.
        const std::string owner = BytesAsText(
            in.Read(at + 12, std::min<std::uint64_t>(nameSize, RecordBudget::kMaxName + 1)).CString(0));
        if (!in.Add(RegionKind::kTable, (owner.empty() ? "" : owner + " ") + TypeName(owner, type), at,
                    noteSize)) {
            return;
        }
        if (noteSize > end - at) {
            in.Warn("note",
                    "a note at " + HexName(at) + " (" + std::to_string(noteSize) +
                        " bytes) passes the end of its section or of the file; the notes after it are "
                        "not listed");
            return;
        }
        at += noteSize;
    }
}

}  // namespace kestrel::formats
