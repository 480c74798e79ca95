#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/byte_view.h"

namespace kestrel::embedded::detail {

// A number written in digits of base (8 or 16), as tar and cpio headers write them: leading spaces allowed,
// ended by the field's end, a space or a NUL; absent when any other character stands in it, or it is empty.
std::optional<std::uint64_t> NumberField(ByteView field, unsigned base);
inline std::optional<std::uint64_t> OctalField(ByteView field) {
    return NumberField(field, 8);
}

// A name field as text: up to its first NUL, trailing spaces dropped, bytes outside printable ASCII as '?'.
std::string PrintableField(ByteView field);

// Whether the bytes are exactly text.
bool TextIs(ByteView bytes, std::string_view text);

}  // namespace kestrel::embedded::detail
