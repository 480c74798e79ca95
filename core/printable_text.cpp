/*
 * Turns raw bytes and code points into text that fits on one terminal line, and checks or measures
 * UTF-8 along the way. The functions that read UTF-8 share one decoder, which handles a single
 * sequence and returns 0 for a malformed one; the loops advance by the length it returns. One
 * escape rule serves both code points and byte strings, so the same character looks alike in
 * either. A separate pair ignores UTF-8 and works byte by byte, which makes it reversible.
 */
#include "core/printable_text.h"

namespace kestrel {
namespace {

// The length of the well-formed UTF-8 sequence at the start of bytes and its code point, or 0 when there is
// none (a stray continuation byte, a cut or overlong sequence, a surrogate, a value past U+10FFFF).
std::size_t DecodeUtf8(std::string_view bytes, std::uint32_t& code) {
    // The first byte is read unchecked, so callers must rule out empty input.
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        code = lead & 0x07u;
    } else {
        // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and
        // 0xF5 upwards would pass U+10FFFF.
        return 0;
    }
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (next & 0x3Fu);
    }
    // The lead byte alone cannot exclude these: E0 80 80 decodes below 0x800, and F4 90 80 80
    // gives 0x110000. On this failure code is already written, so callers must test the length
    // first.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

bool NeedsEscape(std::uint32_t code) {
    // No code accepted here exceeds 0xFF, so each fits AppendEscape's two digits.
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == '\\';
}

void AppendEscape(std::string& out, std::uint32_t code) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out.push_back(kHexDigits[(code >> 4) & 0xF]);
    out.push_back(kHexDigits[code & 0xF]);
}

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    auto byte = [&out](std::uint32_t bits) {
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(bits)));
    };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        // For example, 0xE9 becomes C3 A9.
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

void AppendForText(std::string& out, std::uint32_t code) {
    if (NeedsEscape(code)) {
        AppendEscape(out, code);
    } else {
        AppendUtf8(out, code);
    }
}

std::string PrintableText(std::string_view bytes) {
    std::string out;
    while (!bytes.empty()) {
        std::uint32_t code = 0;
        const std::size_t length = DecodeUtf8(bytes, code);
        if (length == 0 || NeedsEscape(code)) {
            // A C1 control arrives as two bytes; it is shown as the character's code, as names show it.
            AppendEscape(out, length == 0 ? static_cast<std::uint8_t>(bytes[0]) : code);
            // After a malformed start only one byte is dropped, so decoding resumes at the next:
            // E2 82 41 prints as \xE2\x82A.
            bytes.remove_prefix(length == 0 ? 1 : length);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::size_t Utf8SequenceLength(std::string_view bytes) {
    std::uint32_t code = 0;
    return bytes.empty() ? 0 : DecodeUtf8(bytes, code);
}

bool IsUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        std::uint32_t code = 0;
        const std::size_t length = DecodeUtf8(bytes, code);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

std::string EscapedBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Escaping the backslash itself, as \x5C, keeps the spelling unambiguous for
        // BytesFromEscaped.
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
            out.push_back(c);
        } else {
            AppendEscape(out, byte);
        }
    }
    return out;
}

std::string BytesFromEscaped(std::string_view text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length test comes before the indexing, which keeps a cut escape at the end from
        // reading past the text.
        if (text[i] == '\\' && text.size() - i >= 4 && text[i + 1] == 'x' && digit(text[i + 2]) >= 0 &&
            digit(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(digit(text[i + 2]) * 16 + digit(text[i + 3])));
            // The loop's own increment passes the fourth character.
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace kestrel
