/*
 * Parses text into numbers independently of the process's locale: hexadecimal by hand with a fixed
 * 32-bit result, decimal through wcstod_l with a C locale object. Neither function reports
 * failure, so a caller cannot tell an empty field from a typed zero.
 */
#include "ui/field_reading.h"

#include <locale.h>
#include <clocale>
#include <cwchar>
#include <string>

namespace kestrel {
namespace {

bool IsCSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

int HexDigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

locale_t CLocale() {
    // Created on the first call and kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

}  // namespace

std::uint32_t ParseHexText(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // The prefix counts only when a digit follows; "0x" alone reads as the digit 0.
    if (i + 2 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') &&
        HexDigitValue(text[i + 2]) >= 0) {
        i += 2;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) {
            break;
        }
        // Digits after an overflow are consumed but no longer added, so the 64-bit value cannot
        // wrap. "100000000" reaches 0x100000000 at its ninth digit and sets the flag.
        if (!overflow) {
            value = value * 16 + static_cast<std::uint64_t>(digit);
            overflow = value > 0xFFFFFFFFu;
        }
    }
    if (overflow) {
        return 0xFFFFFFFFu;
    }
    const auto magnitude = static_cast<std::uint32_t>(value);
    return negative ? 0u - magnitude : magnitude;
}

// Without a null character find returns npos, and substr takes the whole text.
double ParseDecimalText(std::wstring_view text) {
    // wcstod needs a terminated string; it stops at the first character that is not part of a number.
    const std::wstring terminated(text.substr(0, text.find(L'\0')));
    return wcstod_l(terminated.c_str(), nullptr, CLocale());
}

}  // namespace kestrel
