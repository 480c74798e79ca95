#pragma once

#include <cstdint>

namespace kestrel::stats {

// The byte alphabets behind the statistics' shares.

constexpr bool IsLineBreak(std::uint8_t b) {
    return b == '\n' || b == '\r';
}

// Printable ASCII and the whitespace controls (tab, line feed, vertical tab, form feed, carriage return).
constexpr bool IsTextByte(std::uint8_t b) {
    return (b >= 0x20 && b <= 0x7E) || (b >= 0x09 && b <= 0x0D);
}

constexpr bool IsDigit(std::uint8_t b) {
    return b >= '0' && b <= '9';
}
constexpr bool IsLetter(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Standard and URL-safe base64, its padding, and the line breaks that wrap it.
constexpr bool IsBase64Byte(std::uint8_t b) {
    return IsLetter(b) || IsDigit(b) || b == '+' || b == '/' || b == '=' || b == '-' || b == '_' ||
           IsLineBreak(b);
}

constexpr bool IsHexByte(std::uint8_t b) {
    return IsDigit(b) || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F') || IsLineBreak(b);
}

}  // namespace kestrel::stats
