#include "core/stats/encodings.h"

#include "core/stats/byte_classes.h"
#include "core/stats/sentences.h"
#include "core/stats/thresholds.h"

namespace kestrel::stats {
namespace {

bool InRange(std::uint8_t b, char low, char high) {
    return b >= static_cast<std::uint8_t>(low) && b <= static_cast<std::uint8_t>(high);
}
bool IsHexDigit(std::uint8_t b) {
    return IsDigit(b) || InRange(b, 'a', 'f') || InRange(b, 'A', 'F');
}
bool IsBase32Byte(std::uint8_t b) {
    return InRange(b, 'A', 'Z') || InRange(b, '2', '7') || b == '=' || IsLineBreak(b);
}
// uuencode's 64 symbols run from space to '_', with '`' standing for space in most encoders.
bool IsUuencodeByte(std::uint8_t b) {
    return InRange(b, ' ', '`') || IsLineBreak(b);
}
// ascii85's 85 symbols run from '!' to 'u'; 'z' abbreviates four zero bytes; the text may be wrapped into
// lines, never spaced (prose that shuns v to y has spaces).
bool IsAscii85Byte(std::uint8_t b) {
    return InRange(b, '!', 'u') || b == 'z' || IsLineBreak(b);
}

struct Tally {
    const WideCounts& counts;
    double length;

    template <typename Pred>
    double Share(Pred in) const {
        std::uint64_t n = 0;
        for (int v = 0; v < 256; ++v) {
            n += in(static_cast<std::uint8_t>(v)) ? counts[static_cast<std::size_t>(v)] : 0;
        }
        return static_cast<double>(n) / length;
    }
    double Of(char c) const { return static_cast<double>(counts[static_cast<std::uint8_t>(c)]); }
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
    const auto record = [&](char mark) {
        return t.Share([&](std::uint8_t b) { return IsHexDigit(b) || IsLineBreak(b) || b == mark; });
    };
    if (const double share = record(':'); share >= kEncodedShare && OneMarkPerLine(t, ':')) {
        return Encoding{"Intel HEX",
                        Sentence(share, "Intel HEX (hex digits, a ':' opening each line)", distinct)};
    }
    if (const double share = record('S'); share >= kEncodedShare && OneMarkPerLine(t, 'S')) {
        return Encoding{"S-records",
                        Sentence(share, "S-record (hex digits, an 'S' opening each line)", distinct)};
    }
    const double hex = t.Share([](std::uint8_t b) { return IsHexByte(b); });
    if (hex >= kEncodedShare) {
        return Encoding{"hex",
                        Say("%.1f%% of the bytes are hexadecimal digits or line breaks (%d distinct values)",
                            Percent(hex), distinct)};
    }
    // Hex dumps with their bytes apart: "de ad be ef".
    const double spaced = t.Share([](std::uint8_t b) { return IsHexByte(b) || b == ' '; });
    if (spaced >= kEncodedShare && t.Share(IsHexDigit) >= kSpacedHexDigitShare) {
        return Encoding{"hex", Sentence(spaced, "hex (digits, spaces and line breaks)", distinct)};
    }
    // Capitals and 2 to 7 only: prose in capitals has no digits, base64 uses lower case too.
    const double base32 = t.Share(IsBase32Byte);
    if (base32 >= kEncodedShare && distinct >= kBase32MinimumDistinct &&
        t.Share([](std::uint8_t b) { return InRange(b, '2', '7'); }) >= kBase32DigitShare) {
        return Encoding{"base32", Sentence(base32, "base32", distinct)};
    }
    const double base64 = t.Share(IsBase64Byte);
    if (base64 >= kEncodedShare && distinct >= kBase64MinimumDistinct) {
        // The URL-safe alphabet writes '-' and '_' for '+' and '/'.
        const bool urlSafe = t.Of('-') + t.Of('_') > 0.0 && t.Of('+') + t.Of('/') == 0.0;
        const char* name = urlSafe ? "URL-safe base64" : "base64";
        return Encoding{name, Sentence(base64, name, distinct)};
    }
    // A full uuencoded line holds 45 bytes, announced by 'M'.
    const double uuencode = t.Share(IsUuencodeByte);
    if (uuencode >= kEncodedShare && distinct >= kUuencodeMinimumDistinct && t.Of('\n') >= 1.0 &&
        t.Of('M') >= kEncodedLineMarks * t.Of('\n') - 2.0) {
        return Encoding{"uuencode", Sentence(uuencode, "uuencode", distinct)};
    }
    const double ascii85 = t.Share(IsAscii85Byte);
    if (ascii85 >= kEncodedShare && distinct >= kAscii85MinimumDistinct) {
        return Encoding{"ascii85", Sentence(ascii85, "ascii85", distinct)};
    }
    return std::nullopt;
}

}  // namespace kestrel::stats
