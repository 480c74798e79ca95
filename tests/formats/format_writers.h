#pragma once

// Writers of the few bytes of ELF64, Mach-O and fat files that a test needs, laid out by offset so that a
// fixture can set every field the map reads, the absurd ones included.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/sources/fixture_bytes.h"

namespace kestrel::testing {

// A file built field by field at chosen offsets, in one byte order; it grows to hold what is put.
class FieldWriter {
  public:
    explicit FieldWriter(bool bigEndian = false) : big_(bigEndian) {}

    FieldWriter& Put(std::uint64_t offset, std::uint64_t value, unsigned width) {
        PutUnsigned(bytes_, offset, value, width, big_);
        return *this;
    }
    FieldWriter& Put(std::uint64_t offset, const Bytes& bytes) {
        PutBytes(bytes_, offset, bytes);
        return *this;
    }
    FieldWriter& Text(std::uint64_t offset, const std::string& text) {
        return Put(offset, Bytes(text.begin(), text.end()));
    }
    FieldWriter& Resize(std::size_t size) {
        bytes_.resize(size);
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }
    bool big() const { return big_; }

  private:
    bool big_;
    Bytes bytes_;
};

// ELF64: the header at 0 with the fields given; headers written where the test says.
struct Elf64Header {
    std::uint64_t phoff = 0;
    std::uint16_t phnum = 0;
    std::uint64_t shoff = 0;
    std::uint16_t shnum = 0;
    std::uint16_t shstrndx = 0;
    std::uint16_t machine = 62;
    std::uint16_t phentsize = 56;
    std::uint16_t shentsize = 64;
};

inline void WriteElf64Header(FieldWriter& w, const Elf64Header& h) {
    w.Put(0, Bytes{0x7F, 'E', 'L', 'F', 2, static_cast<std::uint8_t>(w.big() ? 2 : 1), 1});
    w.Put(16, 2, 2).Put(18, h.machine, 2).Put(20, 1, 4);
    w.Put(32, h.phoff, 8).Put(40, h.shoff, 8).Put(52, 64, 2).Put(54, h.phentsize, 2).Put(56, h.phnum, 2);
    w.Put(58, h.shentsize, 2).Put(60, h.shnum, 2).Put(62, h.shstrndx, 2);
}

struct Elf64Section {
    std::uint32_t name = 0;
    std::uint32_t type = 1;  // PROGBITS; 8 is NOBITS, 3 STRTAB
    std::uint64_t address = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
};

inline void WriteElf64Section(FieldWriter& w, std::uint64_t at, const Elf64Section& s) {
    w.Put(at, s.name, 4).Put(at + 4, s.type, 4).Put(at + 16, s.address, 8).Put(at + 24, s.offset, 8);
    w.Put(at + 32, s.size, 8).Put(at + 40, s.link, 4).Put(at + 44, s.info, 4).Put(at + 56, 0, 8);
}

inline void WriteElf64Segment(FieldWriter& w, std::uint64_t at, std::uint32_t type, std::uint64_t offset,
                              std::uint64_t filesz, std::uint64_t vaddr, std::uint64_t memsz) {
    w.Put(at, type, 4)
        .Put(at + 8, offset, 8)
        .Put(at + 16, vaddr, 8)
        .Put(at + 32, filesz, 8)
        .Put(at + 40, memsz, 8);
    w.Put(at + 48, 0, 8);
}

// Mach-O 64: a header, then load commands appended one after the other; ncmds and sizeofcmds follow what
// was appended unless the test sets them.
class MachO64Writer {
  public:
    explicit MachO64Writer(bool bigEndian = false, std::uint32_t cpuType = 0x01000007) : w_(bigEndian) {
        w_.Put(0, 0xFEEDFACF, 4).Put(4, cpuType, 4).Put(12, 1, 4);
    }

    struct Section {
        std::string segment;
        std::string name;
        std::uint64_t address = 0;
        std::uint64_t size = 0;
        std::uint32_t offset = 0;
        std::uint32_t flags = 0;  // type 1: zero-fill
    };

    // An LC_SEGMENT_64 with its sections; nsects as given when set.
    MachO64Writer& Segment(const std::string& name, std::uint64_t fileoff, std::uint64_t filesize,
                           const std::vector<Section>& sections, std::int64_t nsects = -1) {
        const std::uint64_t at = end_;
        const std::uint64_t size = 72 + 80 * sections.size();
        w_.Put(at, 0x19, 4).Put(at + 4, size, 4).Text(at + 8, name);
        w_.Put(at + 24, 0x1000, 8)
            .Put(at + 32, filesize, 8)
            .Put(at + 40, fileoff, 8)
            .Put(at + 48, filesize, 8);
        w_.Put(at + 64, nsects < 0 ? sections.size() : static_cast<std::uint64_t>(nsects), 4);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const std::uint64_t s = at + 72 + 80 * i;
            w_.Text(s, sections[i].name).Text(s + 16, sections[i].segment);
            w_.Put(s + 32, sections[i].address, 8).Put(s + 40, sections[i].size, 8);
            w_.Put(s + 48, sections[i].offset, 4).Put(s + 64, sections[i].flags, 4);
        }
        return Command(size);
    }
    // Any command: its cmd and cmdsize words, then zeros up to its size (at least 8 bytes are written).
    MachO64Writer& Raw(std::uint32_t command, std::uint32_t size) {
        w_.Put(end_, command, 4)
            .Put(end_ + 4, size, 4)
            .Resize(std::max<std::size_t>(w_.bytes().size(), end_ + size));
        return Command(std::max<std::uint32_t>(size, 8));
    }
    MachO64Writer& Counts(std::uint32_t ncmds, std::uint32_t sizeofcmds) {
        counts_ = {ncmds, sizeofcmds};
        return *this;
    }
    FieldWriter& fields() { return w_; }
    Bytes Build() {
        w_.Put(16, counts_.first.value_or(commands_), 4).Put(20, counts_.second.value_or(end_ - 32), 4);
        return w_.bytes();
    }

  private:
    MachO64Writer& Command(std::uint64_t size) {
        end_ += size;
        ++commands_;
        w_.Resize(std::max<std::size_t>(w_.bytes().size(), end_));
        return *this;
    }

    FieldWriter w_;
    std::uint64_t end_ = 32;
    std::uint32_t commands_ = 0;
    std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> counts_;
};

struct FatEntry {
    std::uint32_t cpuType = 0x01000007;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// A fat header (big-endian, 32- or 64-bit entries, slices aligned to 256 bytes) over whatever the test places
// at the entries' offsets.
inline FieldWriter FatFile(const std::vector<FatEntry>& entries, bool is64 = false,
                           std::optional<std::uint32_t> declared = std::nullopt) {
    FieldWriter w(true);
    w.Put(0, is64 ? 0xCAFEBABF : 0xCAFEBABE, 4)
        .Put(4, declared.value_or(static_cast<std::uint32_t>(entries.size())), 4);
    const std::uint64_t entrySize = is64 ? 32 : 20;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t at = 8 + entrySize * i;
        w.Put(at, entries[i].cpuType, 4);
        if (is64) {
            w.Put(at + 8, entries[i].offset, 8).Put(at + 16, entries[i].size, 8).Put(at + 24, 8, 4);
        } else {
            w.Put(at + 8, entries[i].offset, 4).Put(at + 12, entries[i].size, 4).Put(at + 16, 8, 4);
        }
    }
    return w;
}

// A DEX file of two strings ("LA;", "V") and one type: the header, the string and type ids, then the data
// area of the string data and the map list. mapCount, when set, replaces the map list's item count.
inline Bytes DexFile(std::optional<std::uint32_t> mapCount = std::nullopt) {
    FieldWriter w;
    w.Text(0, std::string("dex\n035\0", 8));
    w.Put(32, 0xC4, 4).Put(36, 0x70, 4).Put(40, 0x12345678, 4).Put(52, 0x84, 4);
    w.Put(56, 2, 4).Put(60, 0x70, 4).Put(64, 1, 4).Put(68, 0x78, 4).Put(104, 0x48, 4).Put(108, 0x7C, 4);
    w.Put(0x70, 0x7C, 4).Put(0x74, 0x81, 4).Put(0x78, 0, 4);  // the strings' data, and type 0 = string 0
    w.Put(0x7C, Bytes{3, 'L', 'A', ';', 0, 1, 'V', 0});
    struct Item {
        std::uint16_t type;
        std::uint32_t count;
        std::uint32_t offset;
    };
    const Item items[] = {{0, 1, 0}, {1, 2, 0x70}, {2, 1, 0x78}, {0x2002, 2, 0x7C}, {0x1000, 1, 0x84}};
    w.Put(0x84, mapCount.value_or(5), 4);
    for (std::size_t i = 0; i < 5; ++i) {
        w.Put(0x88 + i * 12, items[i].type, 2)
            .Put(0x8C + i * 12, items[i].count, 4)
            .Put(0x90 + i * 12, items[i].offset, 4);
    }
    return w.bytes();
}

// A Java class of one method m()V, its Code attribute of codeLength bytes: constants 1 "A", 2 the class A,
// 3 "Code", 4 "m", 5 "()V". The counts the map reads may be set to absurd values; the Code attribute's body
// is written only as far as the file is to hold it.
struct JavaClassFields {
    std::uint16_t major = 61;
    std::uint16_t constants = 6;
    std::uint16_t methods = 1;
    std::uint32_t codeLength = 4;
    std::uint32_t attributeLength = 0;  // 0: what the code's length makes it
};

inline Bytes JavaClass(const JavaClassFields& f) {
    FieldWriter w(true);
    w.Put(0, 0xCAFEBABE, 4).Put(4, 0, 2).Put(6, f.major, 2).Put(8, f.constants, 2);
    std::uint64_t at = 10;
    for (const std::string text : {"A", "", "Code", "m", "()V"}) {
        if (text.empty()) {
            w.Put(at, 7, 1).Put(at + 1, 1, 2);  // Class, named by constant 1
            at += 3;
            continue;
        }
        w.Put(at, 1, 1).Put(at + 1, text.size(), 2).Text(at + 3, text);
        at += 3 + text.size();
    }
    w.Put(at, 0x21, 2).Put(at + 2, 2, 2).Put(at + 4, 0, 2).Put(at + 6, 0, 2).Put(at + 8, 0, 2);  // no fields
    w.Put(at + 10, f.methods, 2).Put(at + 12, 0, 2).Put(at + 14, 4, 2).Put(at + 16, 5, 2).Put(at + 18, 1, 2);
    const std::uint32_t attributeLength = f.attributeLength != 0 ? f.attributeLength : 12 + f.codeLength;
    w.Put(at + 20, 3, 2).Put(at + 22, attributeLength, 4);
    w.Put(at + 26, 1, 2).Put(at + 28, 1, 2).Put(at + 30, f.codeLength, 4);
    for (std::uint32_t i = 0; i < f.codeLength && f.attributeLength == 0; ++i) {
        w.Put(at + 34 + i, 0xB1, 1);  // return
    }
    const std::uint64_t end = at + 34 + (f.attributeLength == 0 ? f.codeLength : 0);
    w.Put(end, 0, 2).Put(end + 2, 0, 2);  // the Code attribute's exception table and attributes
    w.Put(end + 4, 0, 2);                 // the class's attributes
    return w.bytes();
}

}  // namespace kestrel::testing
