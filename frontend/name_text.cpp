/*
 * Converts wide names one character at a time through the shared append helpers, so the two halves
 * of a surrogate pair are passed on separately.
 */
#include "frontend/name_text.h"

#include <cstdint>

#include "core/printable_text.h"

namespace kestrel {

std::string NameAsUtf8(std::wstring_view name) {
    std::string out;
    for (const wchar_t c : name) {
        AppendUtf8(out, static_cast<std::uint32_t>(c));
    }
    return out;
}

std::string NameForText(std::wstring_view name) {
    std::string out;
    for (const wchar_t c : name) {
        AppendForText(out, static_cast<std::uint32_t>(c));
    }
    return out;
}

}  // namespace kestrel
