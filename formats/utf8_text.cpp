/*
 * Converts between raw name bytes and UTF-8, and repairs text that should already be UTF-8. Both
 * decoding loops rely on Utf8SequenceLength, where 0 means that no valid sequence starts here.
 */
#include "formats/utf8_text.h"

#include <algorithm>
#include <cstdint>

#include "core/printable_text.h"

namespace kestrel::formats {

std::string TextAsUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Dropping one byte only lets a valid sequence right after a bad byte survive.
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string NameAsUtf8(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < 0x80) {
            out.push_back(c);
        } else {
            // 0xE9 becomes 0xC3 0xA9: its top two bits go into the lead byte, its low six into the
            // second.
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::string NameFromUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        const auto lead = static_cast<std::uint8_t>(text[0]);
        if (length == 1) {
            // Lead bytes up to 0xC3 encode values up to 0xFF: 0xC3 0xA9 gives back 0xE9, while
            // 0xC4 0x80 would be 256.
            out.push_back(text[0]);
        } else if (length == 2 && lead <= 0xC3) {
            out.push_back(
                static_cast<char>(((lead & 0x1F) << 6) | (static_cast<std::uint8_t>(text[1]) & 0x3F)));
        } else {
            out.push_back('?');
        }
        // An invalid byte has length 0, so at least one is removed or the loop would not end.
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return out;
}

}  // namespace kestrel::formats
