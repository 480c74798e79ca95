#pragma once

// The section list of a source as the main dialog reads it: GetSectionInfo with index 0, 1, 2, ... and a
// 32-character name buffer, until it returns false.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/entropy_file.h"

namespace kestrel::testing {

struct SectionRow {
    std::wstring name;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    double entropy = 0.0;

    bool operator==(const SectionRow&) const = default;
};

inline void PrintTo(const SectionRow& row, std::ostream* out) {
    *out << "{\"";
    for (const wchar_t c : row.name) {
        if (c >= 0x20 && c < 0x7F) {
            *out << static_cast<char>(c);
        } else {
            *out << "\\x" << std::hex << static_cast<unsigned>(c) << std::dec;
        }
    }
    *out << "\", 0x" << std::hex << row.start << ", 0x" << row.size << std::dec << ", " << row.entropy << "}";
}

inline std::vector<SectionRow> ListSections(EntropyFile& source) {
    std::vector<SectionRow> rows;
    for (std::int32_t index = 0; index < 0x10000; ++index) {  // a listing never holds more
        wchar_t name[32] = {};
        SectionRow row;
        if (!source.GetSectionInfo(index, name, 32, row.start, row.size, row.entropy)) {
            return rows;
        }
        row.name = name;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace kestrel::testing
