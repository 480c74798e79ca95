#include "core/stats/encodings.h"

#include <array>
#include <bit>

#include "core/stats/byte_classes.h"
#include "core/stats/sentences.h"
#include "core/stats/thresholds.h"

namespace kestrel::stats {
namespace {

constexpr bool InRange(std::uint8_t b, char low, char high) {
    return b >= static_cast<std::uint8_t>(low) && b <= static_cast<std::uint8_t>(high);
}
constexpr bool IsHexDigit(std::uint8_t b) {
    return IsDigit(b) || InRange(b, 'a', 'f') || InRange(b, 'A', 'F');
}
constexpr bool IsBase32Byte(std::uint8_t b) {
    return InRange(b, 'A', 'Z') || InRange(b, '2', '7') || b == '=' || IsLineBreak(b);
}
// uuencode's 64 symbols run from space to '_', with '`' standing for space in most encoders.
constexpr bool IsUuencodeByte(std::uint8_t b) {
    return InRange(b, ' ', '`') || IsLineBreak(b);
}
// ascii85's 85 symbols run from '!' to 'u'; 'z' abbreviates four zero bytes; the text may be wrapped into
// lines, never spaced (prose that shuns v to y has spaces).
constexpr bool IsAscii85Byte(std::uint8_t b) {
    return InRange(b, '!', 'u') || b == 'z' || IsLineBreak(b);
}

// The alphabets the encodings are told by, as bits of one mask per byte value.
enum Alphabet : std::uint16_t {
    kIntelHexRecord = 1 << 0,  // hex digits, line breaks and ':'
    kSRecord = 1 << 1,         // hex digits, line breaks and 'S'
    kHex = 1 << 2,             // IsHexByte
    kSpacedHex = 1 << 3,       // IsHexByte and ' '
    kHexDigit = 1 << 4,
    kBase32 = 1 << 5,
    kBase32Digit = 1 << 6,  // '2' to '7'
    kBase64 = 1 << 7,
    kUuencode = 1 << 8,
    kAscii85 = 1 << 9,
};
constexpr int kAlphabets = 10;

constexpr std::uint16_t AlphabetsOf(std::uint8_t b) {
    const auto bit = [](bool in, Alphabet alphabet) { return in ? alphabet : 0; };
    return static_cast<std::uint16_t>(
        bit(IsHexDigit(b) || IsLineBreak(b) || b == ':', kIntelHexRecord) |
        bit(IsHexDigit(b) || IsLineBreak(b) || b == 'S', kSRecord) | bit(IsHexByte(b), kHex) |
        bit(IsHexByte(b) || b == ' ', kSpacedHex) | bit(IsHexDigit(b), kHexDigit) |
        bit(IsBase32Byte(b), kBase32) | bit(InRange(b, '2', '7'), kBase32Digit) |
        bit(IsBase64Byte(b), kBase64) | bit(IsUuencodeByte(b), kUuencode) | bit(IsAscii85Byte(b), kAscii85));
}

struct AlphabetTable {
    std::array<std::uint16_t, 256> masks{};
    constexpr AlphabetTable() {
        for (int v = 0; v < 256; ++v) {
            masks[static_cast<std::size_t>(v)] = AlphabetsOf(static_cast<std::uint8_t>(v));
        }
    }
};
constexpr AlphabetTable kAlphabetTable;

// The bytes of each alphabet, counted in one pass over the values that occur.
struct Tally {
    Tally(const WideCounts& of, double n) : counts(of), length(n) {
        for (std::size_t v = 0; v < 256; ++v) {
            const std::uint64_t c = of[v];
            if (c == 0) {
                continue;
            }
            const std::uint16_t mask = kAlphabetTable.masks[v];
            for (int a = 0; a < kAlphabets; ++a) {
                in[static_cast<std::size_t>(a)] += (mask >> a) & 1 ? c : 0;
            }
        }
    }
    double Share(Alphabet alphabet) const {
        return static_cast<double>(in[static_cast<std::size_t>(std::countr_zero(unsigned{alphabet}))]) /
               length;
    }
    double Of(char c) const { return static_cast<double>(counts[static_cast<std::uint8_t>(c)]); }

    const WideCounts& counts;
    double length;
    std::array<std::uint64_t, kAlphabets> in{};
};

std::string Sentence(double share, const char* alphabet, int distinct) {
    return Say("%.1f%% of the bytes are in the %s alphabet (%d distinct values)", Percent(share), alphabet,
               distinct);
}

// Each record on a line of its own starts with its mark (':' in Intel HEX, 'S' in S-records): about as
// many marks as line feeds, give or take the block's two cut lines.
bool OneMarkPerLine(const Tally& t, char mark) {
    const double marks = t.Of(mark);
    const double lines = t.Of('\n');
    return marks >= 1.0 && marks >= kEncodedLineMarks * lines - 2.0 &&
           marks <= lines / kEncodedLineMarks + 2.0;
}

}  // namespace

std::optional<Encoding> EncodingOf(const WideCounts& counts, std::uint64_t length, int distinct) {
    if (length == 0) {
        return std::nullopt;
    }
    const Tally t{counts, static_cast<double>(length)};
    if (const double share = t.Share(kIntelHexRecord); share >= kEncodedShare && OneMarkPerLine(t, ':')) {
        return Encoding{"Intel HEX",
                        Sentence(share, "Intel HEX (hex digits, a ':' opening each line)", distinct)};
    }
    if (const double share = t.Share(kSRecord); share >= kEncodedShare && OneMarkPerLine(t, 'S')) {
        return Encoding{"S-records",
                        Sentence(share, "S-record (hex digits, an 'S' opening each line)", distinct)};
    }
    const double hex = t.Share(kHex);
    if (hex >= kEncodedShare) {
        return Encoding{"hex",
                        Say("%.1f%% of the bytes are hexadecimal digits or line breaks (%d distinct values)",
                            Percent(hex), distinct)};
    }
    // Hex dumps with their bytes apart: "de ad be ef".
    const double spaced = t.Share(kSpacedHex);
    if (spaced >= kEncodedShare && t.Share(kHexDigit) >= kSpacedHexDigitShare) {
        return Encoding{"hex", Sentence(spaced, "hex (digits, spaces and line breaks)", distinct)};
    }
    // Capitals and 2 to 7 only: prose in capitals has no digits, base64 uses lower case too.
    const double base32 = t.Share(kBase32);
    if (base32 >= kEncodedShare && distinct >= kBase32MinimumDistinct &&
        t.Share(kBase32Digit) >= kBase32DigitShare) {
        return Encoding{"base32", Sentence(base32, "base32", distinct)};
    }
    const double base64 = t.Share(kBase64);
    if (base64 >= kEncodedShare && distinct >= kBase64MinimumDistinct) {
        // The URL-safe alphabet writes '-' and '_' for '+' and '/'.
        const bool urlSafe = t.Of('-') + t.Of('_') > 0.0 && t.Of('+') + t.Of('/') == 0.0;
        const char* name = urlSafe ? "URL-safe base64" : "base64";
        return Encoding{name, Sentence(base64, name, distinct)};
    }
    // A full uuencoded line holds 45 bytes, announced by 'M'.
    const double uuencode = t.Share(kUuencode);
    if (uuencode >= kEncodedShare && distinct >= kUuencodeMinimumDistinct && t.Of('\n') >= 1.0 &&
        t.Of('M') >= kEncodedLineMarks * t.Of('\n') - 2.0) {
        return Encoding{"uuencode", Sentence(uuencode, "uuencode", distinct)};
    }
    const double ascii85 = t.Share(kAscii85);
    if (ascii85 >= kEncodedShare && distinct >= kAscii85MinimumDistinct) {
        return Encoding{"ascii85", Sentence(ascii85, "ascii85", distinct)};
    }
    return std::nullopt;
}

}  // namespace kestrel::stats
