#pragma once

// Builds the few bytes of a 32-bit ELF file that a test needs, in code, little- or big-endian. Only the
// fields an ELF section reader looks at are laid out; every one of them has a setter, so that a fixture can
// break exactly one.
//
//     ElfBuilder elf;                                           // header and the null section header
//     const std::uint16_t text = elf.AddSection(".text", 0x8048000, 0x100, 0x40);
//     const Bytes file = elf.Write(0x100, Ramp(0x40)).Build();
//
// Layout, as linkers write it: the 0x34-byte ELF header at 0; then whatever the Write calls put down (section
// data at the offsets the test chose); then the section-name table ".shstrtab" (a zero byte, then every
// section's name with its terminating zero); then the section header table, 40 bytes per header, unless
// SectionHeaderOffset places it elsewhere (where the names would have gone, they then follow it). Header
// index 0 is the null section and the name table's own header comes last, so the sections added get the
// indices 1, 2, ... in order. The Write calls are applied after the layout (so a Write over a header field is
// a patch that wins), then Resize. Where the table overlaps the ELF header, the header's fields win.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/sources/fixture_bytes.h"

namespace kestrel::testing {

struct ElfSection {
    std::string name;                         // placed in the name table; its offset there becomes sh_name
    std::uint32_t address = 0;                // sh_addr
    std::uint32_t size = 0;                   // sh_size
    std::uint32_t offset = 0;                 // sh_offset
    std::optional<std::uint32_t> nameOffset;  // sh_name as given, instead of the placed name's offset
};

class ElfBuilder {
  public:
    static constexpr std::uint32_t kHeaderSize = 0x34;
    static constexpr std::uint32_t kSectionHeaderSize = 40;

    ElfBuilder() { sections_.push_back({}); }

    ElfBuilder& Magic(std::array<std::uint8_t, 4> value) { return Set(magic_, value); }  // 7F 'E' 'L' 'F'
    ElfBuilder& Class(std::uint8_t value) { return Set(class_, value); }  // EI_CLASS: 1 = 32-bit, 2 = 64-bit
    // EI_DATA 2, and every multi-byte field written big-endian.
    ElfBuilder& BigEndian() {
        bigEndian_ = true;
        return *this;
    }
    // e_shoff; just after the data and the names when unset.
    ElfBuilder& SectionHeaderOffset(std::uint32_t value) { return Set(sectionHeaderOffset_, value); }
    // e_shentsize; 40 by default, and the table is laid out 40 bytes per header whatever it says.
    ElfBuilder& SectionHeaderEntrySize(std::uint16_t value) { return Set(entrySize_, value); }
    // e_shnum; the number of headers laid out when unset.
    ElfBuilder& SectionCount(std::uint16_t value) { return Set(sectionCount_, value); }
    // e_shstrndx; the name table's index when unset.
    ElfBuilder& NameTableIndex(std::uint16_t value) { return Set(nameTableIndex_, value); }
    // sh_offset in the name table's header, in place of where its bytes were put.
    ElfBuilder& NameTableOffset(std::uint32_t value) { return Set(nameTableOffset_, value); }
    // Leaves the name table out: no ".shstrtab" data, no header for it, e_shstrndx 0 unless set.
    ElfBuilder& WithoutNameTable() { return Set(withNameTable_, false); }

    // Adds a section header after those added before; returns its index in the table.
    std::uint16_t AddSection(std::string name, std::uint32_t address, std::uint32_t size,
                             std::uint32_t offset) {
        sections_.push_back({std::move(name), address, size, offset, std::nullopt});
        return static_cast<std::uint16_t>(sections_.size() - 1);
    }
    // The header added at index, to change after the fact.
    ElfSection& Section(std::uint16_t index) { return sections_.at(index); }
    // The index the name table's header gets.
    std::uint16_t NameTableHeaderIndex() const { return static_cast<std::uint16_t>(sections_.size()); }

    ElfBuilder& Write(std::uint32_t offset, Bytes bytes) {
        edits_.Write(offset, std::move(bytes));
        return *this;
    }
    // Cuts or zero-pads the finished file to size bytes; nothing is laid out at or beyond size.
    ElfBuilder& Resize(std::size_t size) {
        edits_.Resize(size);
        return *this;
    }

    Bytes Build() const {
        const std::uint64_t dataEnd = edits_.WritesEnd(kHeaderSize);
        std::vector<ElfSection> headers = sections_;
        Bytes names;
        if (withNameTable_) {
            names.push_back(0);
            headers.push_back({".shstrtab", 0, 0, 0, std::nullopt});
            for (ElfSection& header : headers) {
                if (!header.nameOffset && !header.name.empty()) {
                    header.nameOffset = static_cast<std::uint32_t>(names.size());
                    names.insert(names.end(), header.name.begin(), header.name.end());
                    names.push_back(0);
                }
            }
        }
        const std::uint64_t tableSize = headers.size() * kSectionHeaderSize;
        std::uint64_t namesAt = Align(dataEnd);
        std::uint64_t tableAt = Align(namesAt + names.size());
        if (sectionHeaderOffset_) {
            tableAt = *sectionHeaderOffset_;
            if (tableAt <= namesAt && namesAt < tableAt + tableSize) {
                namesAt = Align(tableAt + tableSize);
            }
        }
        if (withNameTable_) {
            headers.back().offset = nameTableOffset_.value_or(static_cast<std::uint32_t>(namesAt));
            headers.back().size = static_cast<std::uint32_t>(names.size());
        }

        Bytes file(std::min<std::uint64_t>(kHeaderSize, edits_.Limit()));
        PutBytes(file, namesAt, names, edits_.Limit());
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const std::uint64_t at = tableAt + i * kSectionHeaderSize;
            PutBytes(file, at, Bytes(kSectionHeaderSize), edits_.Limit());
            Put(file, at, headers[i].nameOffset.value_or(0), 4);
            Put(file, at + 0x0C, headers[i].address, 4);
            Put(file, at + 0x10, headers[i].offset, 4);
            Put(file, at + 0x14, headers[i].size, 4);
        }
        const std::uint8_t encoding = bigEndian_ ? 2 : 1;
        PutBytes(file, 0, {magic_[0], magic_[1], magic_[2], magic_[3], class_, encoding, 1}, edits_.Limit());
        Put(file, 0x20, tableAt, 4);
        Put(file, 0x28, kHeaderSize, 2);  // e_ehsize
        Put(file, 0x2E, entrySize_, 2);
        Put(file, 0x30, sectionCount_.value_or(static_cast<std::uint16_t>(headers.size())), 2);
        const std::uint16_t defaultNameIndex =
            withNameTable_ ? static_cast<std::uint16_t>(headers.size() - 1) : std::uint16_t{0};
        Put(file, 0x32, nameTableIndex_.value_or(defaultNameIndex), 2);
        edits_.ApplyTo(file);
        return file;
    }

  private:
    static std::uint64_t Align(std::uint64_t offset) { return (offset + 3) & ~std::uint64_t{3}; }
    void Put(Bytes& file, std::uint64_t offset, std::uint64_t value, unsigned width) const {
        edits_.Put(file, offset, value, width, bigEndian_);
    }

    template <typename Field, typename Value>
    ElfBuilder& Set(Field& field, Value value) {
        field = value;
        return *this;
    }

    std::array<std::uint8_t, 4> magic_ = {0x7F, 'E', 'L', 'F'};
    std::uint8_t class_ = 1;
    bool bigEndian_ = false;
    std::optional<std::uint32_t> sectionHeaderOffset_;
    std::uint16_t entrySize_ = kSectionHeaderSize;
    std::optional<std::uint16_t> sectionCount_;
    std::optional<std::uint16_t> nameTableIndex_;
    std::optional<std::uint32_t> nameTableOffset_;
    bool withNameTable_ = true;
    std::vector<ElfSection> sections_;
    FileEdits edits_;
};

}  // namespace kestrel::testing
