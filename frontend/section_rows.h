#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/entropy_file.h"

namespace kestrel {

// One row of a source's section listing, its name cut to what is shown.
struct SectionRow {
    std::int32_t index = 0;
    std::wstring name;
    bool nameTruncated = false;  // the name is longer than the part shown
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    double entropy = 0.0;
};

// Passes every section of the source to visit, in order, as kestrel-cli's sections command lists them (names
// cut to 1024 characters), until visit returns false.
void ForEachSection(EntropyFile& file, const std::function<bool(const SectionRow&)>& visit);

}  // namespace kestrel
