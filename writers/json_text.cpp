/*
 * Appends JSON to a caller's string piece by piece, with one flag, comma_, as the whole state
 * between calls. A scalar first places the comma it may need and then raises the flag; opening a
 * container or writing a key lowers it, so the first member and a key's value get no comma.
 * Nothing checks the nesting: the caller must pair begins with ends and write a value after a key.
 * Strings are copied in runs, with escapes put between them.
 */
#include "writers/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/printable_text.h"

namespace kestrel::writers {
namespace {

// The escape of each byte below 0x20 and of '"' and '\\', as nlohmann::json writes them; empty for a byte
// written as itself.
constexpr std::string_view Escape(unsigned char c) {
    switch (c) {
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        default:
            return {};
    }
}

void AppendControl(std::string& out, unsigned char c) {
    constexpr char kHex[] = "0123456789abcdef";
    const std::string_view named = Escape(c);
    if (!named.empty()) {
        out += named;
        return;
    }
    const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
    out.append(code, sizeof code);
}

}  // namespace

void JsonText::Separate() {
    if (comma_) {
        out_ += ',';
    }
}

void JsonText::Open(char bracket) {
    Separate();
    out_ += bracket;
    comma_ = false;
}

// One flag serves every depth: a closed container is itself a value of the level around it, so
// after [] the next item there needs a comma, even when the container was empty.
void JsonText::Close(char bracket) {
    out_ += bracket;
    comma_ = true;
}

void JsonText::BeginObject() {
    Open('{');
}
void JsonText::EndObject() {
    Close('}');
}
void JsonText::BeginArray() {
    Open('[');
}
void JsonText::EndArray() {
    Close(']');
}

JsonText& JsonText::Key(std::string_view key) {
    Separate();
    out_ += '"';
    out_ += key;
    out_ += "\":";
    comma_ = false;
    return *this;
}

void JsonText::String(std::string_view text) {
    Separate();
    comma_ = true;
    // Taken after the comma, so that cutting back to start on malformed text drops the partial
    // string but keeps the separator.
    const std::size_t start = out_.size();
    out_ += '"';
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text.substr(i));
            if (length == 0) {
                // Malformed: the library's replacement rules, for this rare string as a whole.
                out_.resize(start);
                out_ += nlohmann::json(std::string(text))
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                return;
            }
            i += length;
            continue;
        }
        if (c < 0x20 || c == '"' || c == '\\') {
            // For a, newline, b this copies a, writes the escape and sets plain to 2, so the last
            // append copies b.
            out_.append(text.data() + plain, i - plain);
            AppendControl(out_, c);
            plain = i + 1;
        }
        ++i;
    }
    out_.append(text.data() + plain, text.size() - plain);
    out_ += '"';
}

void JsonText::Unsigned(std::uint64_t value) {
    Separate();
    comma_ = true;
    // The longest value, 18446744073709551615, has 20 digits, so the conversion fits and its error
    // code needs no check.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonText::Signed(std::int64_t value) {
    Separate();
    comma_ = true;
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonText::Double(double value) {
    Separate();
    comma_ = true;
    // The library's to_chars takes finite numbers alone, so NaN and infinities must leave before
    // it.
    if (!std::isfinite(value)) {
        out_ += "null";
        return;
    }
    // The library's own shortest form, so that a record reads as it always has.
    std::array<char, 64> digits{};
    const char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    out_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonText::Bool(bool value) {
    Separate();
    comma_ = true;
    out_ += value ? "true" : "false";
}

void JsonText::Null() {
    Separate();
    comma_ = true;
    out_ += "null";
}

void JsonText::Optional(const std::optional<std::uint64_t>& value) {
    if (value) {
        Unsigned(*value);
    } else {
        Null();
    }
}

void JsonText::Optional(const std::optional<double>& value) {
    if (value) {
        Double(*value);
    } else {
        Null();
    }
}

}  // namespace kestrel::writers
