/*
 * Turns fixed-width header fields into numbers and text. NumberField fails on a character it
 * cannot use, while PrintableField replaces it, so a damaged name can still be shown but a damaged
 * number is not guessed.
 */
#include "embedded/text_fields.h"

#include <algorithm>

namespace kestrel::embedded::detail {

std::optional<std::uint64_t> NumberField(ByteView field, unsigned base) {
    const std::span<const std::uint8_t> bytes = field.span();
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] == ' ') {
        ++i;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < bytes.size() && bytes[i] != ' ' && bytes[i] != 0; ++i, ++digits) {
        const std::uint8_t c = bytes[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // For base 8, the digits 8 and 9 are refused here. Overflow is tested by division, before
        // the multiplication could wrap. Octal 0000644 gives 6 * 64 + 4 * 8 + 4 = 420.
        if (digit >= base || value > (UINT64_MAX - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return value;
}

std::string PrintableField(ByteView field) {
    std::string text;
    for (const std::uint8_t c : field.span()) {
        if (c == 0) {
            break;
        }
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The sizes are compared first, so equal stays within bytes. The cast lets characters above 0x7F
// match where char is signed.
bool TextIs(ByteView bytes, std::string_view text) {
    return bytes.size() == text.size() &&
           std::equal(text.begin(), text.end(), bytes.span().begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace kestrel::embedded::detail
