#pragma once

// Builds the few bytes of a PE image that a test needs, in code. Only the fields a PE reader looks at are
// laid out; every one of them has a setter, so that a fixture can break exactly one.
//
//     const Bytes image = PeBuilder()
//                             .ImageBase(0x400000)
//                             .AddSection(".text", 0x1000, 0x200, 0x400)
//                             .Write(0x400, Ramp(0x200))
//                             .Build();
//
// Layout: "MZ" at 0 and e_lfanew at 0x3C; at e_lfanew (0x40 by default) "PE\0\0", NumberOfSections at +6,
// SizeOfOptionalHeader at +0x14; the optional header at +0x18 with its magic and ImageBase (+0x34 for PE32,
// +0x30 and 64 bits wide for PE32+); the section table at +0x18 + SizeOfOptionalHeader. Fields are written in
// that order, so where a fixture makes structures overlap the later one wins, and the DOS fields ("MZ" and
// e_lfanew) are written last of all. Then the Write calls are applied in order, then Resize.
// The file is as long as its headers or its furthest Write, whichever ends later: section data exists only
// where a test writes it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/sources/fixture_bytes.h"

namespace kestrel::testing {

struct PeSection {
    std::string name;  // at most 8 bytes; shorter names are padded with zero bytes
    std::uint32_t virtualAddress = 0;
    std::uint32_t sizeOfRawData = 0;
    std::uint32_t pointerToRawData = 0;
    std::optional<std::uint32_t> virtualSize;  // not read by Kestrel; sizeOfRawData when unset
};

class PeBuilder {
  public:
    static constexpr std::uint16_t kPe32Magic = 0x10B;
    static constexpr std::uint16_t kPe32PlusMagic = 0x20B;

    PeBuilder& DosSignature(std::uint16_t value) { return Set(dosSignature_, value); }  // "MZ" = 0x5A4D
    PeBuilder& PeOffset(std::uint32_t value) { return Set(peOffset_, value); }          // e_lfanew
    // Only the DOS header: nothing is written at e_lfanew (a DOS program, or an e_lfanew past the end).
    PeBuilder& DosOnly() { return Set(dosOnly_, true); }
    PeBuilder& PeSignature(std::uint32_t value) { return Set(peSignature_, value); }  // "PE\0\0" = 0x4550
    // NumberOfSections; the number of AddSection calls when unset.
    PeBuilder& NumberOfSections(std::uint16_t value) { return Set(numberOfSections_, value); }
    PeBuilder& SizeOfOptionalHeader(std::uint16_t value) { return Set(sizeOfOptionalHeader_, value); }
    PeBuilder& ImageBase(std::uint32_t value) {
        magic_ = kPe32Magic;
        imageBase_ = value;
        return *this;
    }
    // A PE32+ optional header (magic 0x20B) with a 64-bit ImageBase.
    PeBuilder& ImageBase64(std::uint64_t value) {
        magic_ = kPe32PlusMagic;
        imageBase_ = value;
        return *this;
    }
    PeBuilder& AddSection(std::string name, std::uint32_t virtualAddress, std::uint32_t sizeOfRawData,
                          std::uint32_t pointerToRawData) {
        sections_.push_back({std::move(name), virtualAddress, sizeOfRawData, pointerToRawData, std::nullopt});
        return *this;
    }
    // The section added at index, to change after the fact.
    PeSection& Section(std::size_t index) { return sections_.at(index); }
    // Bytes at an absolute file offset (section data, or a patch over a header).
    PeBuilder& Write(std::uint32_t offset, Bytes bytes) {
        edits_.Write(offset, std::move(bytes));
        return *this;
    }
    // Cuts or zero-pads the finished file to size bytes; nothing is laid out at or beyond size.
    PeBuilder& Resize(std::size_t size) {
        edits_.Resize(size);
        return *this;
    }

    // The file offset of the section table as the header describes it.
    std::uint64_t SectionTableOffset() const {
        return std::uint64_t{peOffset_} + 0x18 + sizeOfOptionalHeader_;
    }

    Bytes Build() const {
        Bytes file(std::min<std::uint64_t>(0x40, edits_.Limit()));
        if (!dosOnly_) {
            WriteNtHeaders(file);
        }
        Put(file, 0, dosSignature_, 2);
        Put(file, 0x3C, peOffset_, 4);
        edits_.ApplyTo(file);
        return file;
    }

  private:
    void Put(Bytes& file, std::uint64_t offset, std::uint64_t value, unsigned width) const {
        edits_.Put(file, offset, value, width, false);
    }

    void WriteNtHeaders(Bytes& file) const {
        const std::uint64_t pe = peOffset_;
        Put(file, pe, peSignature_, 4);
        Put(file, pe + 6, numberOfSections_.value_or(static_cast<std::uint16_t>(sections_.size())), 2);
        Put(file, pe + 0x14, sizeOfOptionalHeader_, 2);
        Put(file, pe + 0x18, magic_, 2);
        if (magic_ == kPe32PlusMagic) {
            Put(file, pe + 0x30, imageBase_, 8);
        } else {
            Put(file, pe + 0x34, imageBase_, 4);
        }
        std::uint64_t header = SectionTableOffset();
        for (const PeSection& section : sections_) {
            Bytes name(section.name.begin(), section.name.end());
            name.resize(40);  // the name padded with zero bytes, and the rest of the header
            PutBytes(file, header, name, edits_.Limit());
            Put(file, header + 0x08, section.virtualSize.value_or(section.sizeOfRawData), 4);
            Put(file, header + 0x0C, section.virtualAddress, 4);
            Put(file, header + 0x10, section.sizeOfRawData, 4);
            Put(file, header + 0x14, section.pointerToRawData, 4);
            header += 40;
        }
    }

    template <typename Field, typename Value>
    PeBuilder& Set(Field& field, Value value) {
        field = value;
        return *this;
    }

    std::uint16_t dosSignature_ = 0x5A4D;
    std::uint32_t peOffset_ = 0x40;
    bool dosOnly_ = false;
    std::uint32_t peSignature_ = 0x4550;
    std::optional<std::uint16_t> numberOfSections_;
    std::uint16_t sizeOfOptionalHeader_ = 0xE0;
    std::uint16_t magic_ = kPe32Magic;
    std::uint64_t imageBase_ = 0x400000;
    std::vector<PeSection> sections_;
    FileEdits edits_;
};

}  // namespace kestrel::testing
