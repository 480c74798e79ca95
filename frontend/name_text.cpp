/*
 * Turns wide section names into UTF-8 one character at a time. The text form differs only in
 * asking NeedsEscape first and appending an escape where the answer is yes.
 */
#include "frontend/name_text.h"

#include <cstdint>

#include "core/printable_text.h"

namespace kestrel {
namespace {

void AppendUtf8(std::string& out, std::uint32_t code) {
    // Surrogates and values past 0x10FFFF have no valid UTF-8 form. A negative wchar_t, where that
    // type is signed, was cast to a huge value and is caught here too.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    auto byte = [&out](std::uint32_t bits) {
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(bits)));
    };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        // For 0xE9 this gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

}  // namespace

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
        const auto code = static_cast<std::uint32_t>(c);
        if (NeedsEscape(code)) {
            AppendEscape(out, code);
        } else {
            AppendUtf8(out, code);
        }
    }
    return out;
}

}  // namespace kestrel
