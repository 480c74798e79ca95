#include "core/stats/text_encodings.h"

#include <array>

#include "core/stats/byte_classes.h"
#include "core/stats/sentences.h"
#include "core/stats/thresholds.h"

namespace kestrel::stats {
namespace {

std::uint64_t Sum(const WideCounts& counts, int from, int to) {
    std::uint64_t n = 0;
    for (int v = from; v <= to; ++v) {
        n += counts[static_cast<std::size_t>(v)];
    }
    return n;
}

// High bytes of the code points of letters, punctuation and symbols in use: Latin to Hebrew, Arabic and
// Syriac, the Indic scripts, Thai and Lao, Georgian, Latin and Greek extended, punctuation and symbols, CJK
// punctuation and kana, the CJK ideographs, Hangul, and the byte-order mark and full-width forms.
constexpr bool IsScriptHighByte(int b) {
    return b <= 0x07 || (b >= 0x09 && b <= 0x0E) || b == 0x10 || (b >= 0x1E && b <= 0x25) || b == 0x30 ||
           b == 0x31 || (b >= 0x4E && b <= 0x9F) || (b >= 0xAC && b <= 0xD7) || b >= 0xFE;
}

// The block's bytes as UTF-8: multibyte sequences well formed as far as the counts tell. Each lead byte
// (0xC2..0xF4) announces 1 to 3 continuation bytes (0x80..0xBF); 0xC0, 0xC1 and 0xF5..0xFF never occur.
// A sequence cut at either edge of the block leaves up to three continuation bytes over or missing.
struct Utf8 {
    bool wellFormed = false;
    std::uint64_t multibyte = 0;  // bytes in multibyte sequences
};
Utf8 Utf8Of(const WideCounts& c) {
    const std::uint64_t continuation = Sum(c, 0x80, 0xBF);
    const std::uint64_t announced = Sum(c, 0xC2, 0xDF) + 2 * Sum(c, 0xE0, 0xEF) + 3 * Sum(c, 0xF0, 0xF4);
    const std::uint64_t impossible = c[0xC0] + c[0xC1] + Sum(c, 0xF5, 0xFF);
    const std::uint64_t off = continuation > announced ? continuation - announced : announced - continuation;
    Utf8 u;
    u.multibyte = Sum(c, 0x80, 0xF4) - c[0xC0] - c[0xC1];
    u.wellFormed = impossible == 0 && off <= 2 * kUtf8CutBytes;
    return u;
}

bool LooksUtf16(const Utf16Shares& u) {
    // Every unit a character of some script, no NUL units, and some ASCII (spaces, line breaks) among them
    // whose low bytes are printable: tables of small numbers have high bytes of 0 and low bytes of any value.
    return u.highInScripts >= kUtf16ScriptShare && u.lowZero <= kUtf16MaxLowZeroShare &&
           u.highZero >= kUtf16MinimumAsciiShare && u.lowText + kUtf16MaxLowZeroShare >= u.highZero;
}

}  // namespace

Utf16Shares Utf16SharesOf(const LaneCounts& lanes, bool bigEndian) {
    WideCounts high{};
    WideCounts low{};
    for (std::size_t r = 0; r < kLanes; ++r) {
        const bool odd = r % 2 == 1;
        WideCounts& into = odd != bigEndian ? high : low;
        for (std::size_t v = 0; v < 256; ++v) {
            into[v] += lanes.lanes()[r][v];
        }
    }
    const double units = static_cast<double>(Sum(high, 0, 255));
    const double lowBytes = static_cast<double>(Sum(low, 0, 255));
    Utf16Shares u;
    if (units == 0.0 || lowBytes == 0.0) {
        return u;
    }
    // Both classes as tables, so that the loop has no branches.
    static constexpr auto kClasses = [] {
        std::array<std::array<std::uint64_t, 256>, 2> masks{};
        for (int v = 0; v < 256; ++v) {
            masks[0][static_cast<std::size_t>(v)] = IsScriptHighByte(v) ? ~std::uint64_t{0} : 0;
            masks[1][static_cast<std::size_t>(v)] =
                IsTextByte(static_cast<std::uint8_t>(v)) ? ~std::uint64_t{0} : 0;
        }
        return masks;
    }();
    std::uint64_t scripts = 0;
    std::uint64_t text = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        scripts += high[v] & kClasses[0][v];
        text += low[v] & kClasses[1][v];
    }
    u.highInScripts = static_cast<double>(scripts) / units;
    u.highZero = static_cast<double>(high[0]) / units;
    u.lowZero = static_cast<double>(low[0]) / lowBytes;
    u.lowText = static_cast<double>(text) / lowBytes;
    return u;
}

std::optional<std::string> TextReason(const BlockStatistics& s) {
    const double n = static_cast<double>(s.length);
    if (s.sequence) {
        for (const bool bigEndian : {false, true}) {
            const Utf16Shares& u = s.sequence->utf16[bigEndian ? 1 : 0];
            if (LooksUtf16(u)) {
                return Say(
                    "UTF-16 %s text: %.1f%% of the code units are characters of a script, punctuation "
                    "or symbols, %.1f%% of them ASCII",
                    bigEndian ? "big-endian" : "little-endian", Percent(u.highInScripts),
                    Percent(u.highZero));
            }
        }
    }
    const double nulShare = static_cast<double>(s.counts[0]) / n;
    if (nulShare > kTextMaxNulShare) {
        return std::nullopt;
    }
    const Utf8 utf8 = Utf8Of(s.counts);
    if (s.textShare >= kTextShare) {
        if (utf8.wellFormed && utf8.multibyte > 0) {
            return Say(
                "%.1f%% of the bytes are printable ASCII or whitespace, UTF-8 with %.1f%% in multibyte "
                "sequences",
                Percent(s.textShare), Percent(static_cast<double>(utf8.multibyte) / n));
        }
        return Say("%.1f%% of the bytes are printable ASCII or whitespace", Percent(s.textShare));
    }
    const double readable = s.textShare + static_cast<double>(utf8.multibyte) / n;
    if (utf8.wellFormed && readable >= kTextShare) {
        return Say(
            "UTF-8 text: %.1f%% of the bytes are printable ASCII, whitespace or well-formed multibyte "
            "sequences (%.1f%% outside ASCII)",
            Percent(readable), Percent(static_cast<double>(utf8.multibyte) / n));
    }
    return std::nullopt;
}

}  // namespace kestrel::stats
