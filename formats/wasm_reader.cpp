// WebAssembly modules (binary format version 1): the header, then each section a region from its id byte to
// the end of its contents, named by its id or, for a custom section, by the name it holds. Sizes are
// unsigned LEB128 of at most 5 bytes; every section takes at least 2 bytes, so the walk ends within the
// file's size.
#include <string>

#include "formats/format_readers.h"

namespace kestrel::formats {
namespace {

constexpr const char* kSectionNames[] = {"custom", "type",   "import",     "function", "table",
                                         "memory", "global", "export",     "start",    "element",
                                         "code",   "data",   "data count", "tag"};

// An unsigned LEB128 of at most 32 bits at the start of bytes, and the bytes it takes; absent when it is cut
// by the end of bytes or longer than 5 bytes.
struct Leb {
    std::uint64_t value = 0;
    std::uint64_t length = 0;
};

std::optional<Leb> ReadLeb(ByteView bytes) {
    Leb leb;
    for (unsigned shift = 0; shift < 35; shift += 7) {
        const std::optional<std::uint8_t> byte = bytes.U8(leb.length);
        if (!byte) {
            return std::nullopt;
        }
        ++leb.length;
        leb.value |= std::uint64_t{*byte & 0x7Fu} << shift;
        if ((*byte & 0x80) == 0) {
            return leb.value <= UINT32_MAX ? std::optional(leb) : std::nullopt;
        }
    }
    return std::nullopt;
}

class WasmReader {
  public:
    explicit WasmReader(SliceReader& in) : in_(in), size_(in.available()) {}

    void Read() {
        const ByteView header = in_.Read(0, 8);
        if (header.size() < 8) {
            in_.Fail("WebAssembly header cut by the end of the file");
            return;
        }
        const std::uint32_t version = header.U32(4).value_or(0);
        if (version != 1) {
            in_.Fail("WebAssembly version " + std::to_string(version) + " is not read (only version 1)");
            return;
        }
        Slice& slice = in_.slice();
        slice.format = SliceFormat::kWasm;
        slice.endian = Endian::kLittle;
        slice.machine = "WebAssembly";
        in_.Add(RegionKind::kHeader, "WebAssembly header", 0, 8);
        std::uint64_t at = 8;
        for (std::uint64_t index = 0; at < size_; ++index) {
            const std::optional<std::uint64_t> next = Section(at, index);
            if (!next) {
                return;
            }
            at = *next;
        }
    }

  private:
    // The section at at, the index-th; the offset after it, or absent when the walk stops here (damage, or
    // the region cap).
    std::optional<std::uint64_t> Section(std::uint64_t at, std::uint64_t index) {
        const ByteView head = in_.Read(at, 6);
        const std::uint8_t id = head.U8(0).value_or(0);
        const std::optional<Leb> size = ReadLeb(head.From(1));
        if (!size) {
            in_.Warn("WebAssembly: section " + std::to_string(index) + " at " + HexName(at) +
                     " has no valid size; the bytes from it on are not read");
            return std::nullopt;
        }
        const std::uint64_t contents = at + 1 + size->length;
        const std::uint64_t total = 1 + size->length + size->value;
        std::string name;
        if (id < std::size(kSectionNames)) {
            name = id == 0 ? CustomName(contents, size->value) : kSectionNames[id];
        } else {
            in_.Warn("unknown section", "WebAssembly: section " + std::to_string(index) +
                                            " has the unknown id " + std::to_string(id));
            name = "section " + std::to_string(id);
        }
        if (!in_.Add(RegionKind::kSection, std::move(name), at, total, {std::nullopt, std::nullopt, index})) {
            return std::nullopt;  // the region cap
        }
        if (size->value > size_ - contents) {
            in_.Warn("WebAssembly: section " + std::to_string(index) + " (" + std::to_string(size->value) +
                     " bytes) passes the end of the file");
            return std::nullopt;
        }
        return contents + size->value;
    }

    // A custom section's name: a LEB128 length and that many bytes, inside the section's size bytes.
    std::string CustomName(std::uint64_t at, std::uint64_t size) {
        const std::optional<Leb> length = ReadLeb(in_.Read(at, std::min<std::uint64_t>(size, 5)));
        if (!length || length->value > size - length->length) {
            return "custom";
        }
        return BytesAsText(in_.Read(at + length->length,
                                    std::min<std::uint64_t>(length->value, RecordBudget::kMaxName + 1)));
    }

    SliceReader& in_;
    std::uint64_t size_;
};

}  // namespace

void ReadWasm(SliceReader& in) {
    WasmReader(in).Read();
}

}  // namespace kestrel::formats
