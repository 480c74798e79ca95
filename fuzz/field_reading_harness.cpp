// The dialog's field readers over a text decoded from the input: bytes below 0x80 are characters of that
// code; a byte from 0x80 up joins the next byte into one character up to U+7FFF.
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/harness.h"
#include "ui/field_reading.h"

namespace kestrel::fuzz {
namespace {

std::wstring DecodeText(std::span<const std::uint8_t> input) {
    std::wstring text;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] < 0x80 || i + 1 == input.size()) {
            text.push_back(static_cast<wchar_t>(input[i]));
        } else {
            text.push_back(static_cast<wchar_t>(((input[i] & 0x7F) << 8) | input[i + 1]));
            ++i;
        }
    }
    return text;
}

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// strtoul in base 16 for a 32-bit unsigned long, from the C library's 64-bit reading: a magnitude beyond 32
// bits saturates, a '-' negates in 32 bits.
std::uint32_t HexByCLibrary(const std::wstring& terminated) {
    errno = 0;
    const unsigned long long read = wcstoull_l(terminated.c_str(), nullptr, 16, CLocale());
    if (errno == ERANGE) {
        return 0xFFFFFFFFu;
    }
    const std::size_t first = terminated.find_first_not_of(L" \t\n\v\f\r");
    const bool negative = first != std::wstring::npos && terminated[first] == L'-';
    const unsigned long long magnitude = negative ? 0ull - read : read;
    if (magnitude > 0xFFFFFFFFull) {
        return 0xFFFFFFFFu;
    }
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

bool SameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Outside ASCII the C library's character classes depend on its locale data; the readers' do not.
bool IsAscii(std::wstring_view text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; });
}

}  // namespace

void FuzzFieldReading(std::span<const std::uint8_t> input) {
    const std::wstring text = DecodeText(input);
    const std::uint32_t hex = ParseHexText(text);
    const double decimal = ParseDecimalText(text);
    // The C library reads up to the first NUL; so must the readers.
    const std::wstring_view read = std::wstring_view(text).substr(0, text.find(L'\0'));
    if (read.size() != text.size()) {
        FuzzCheck(ParseHexText(read) == hex, "a NUL ends the hexadecimal text");
        FuzzCheck(SameDouble(ParseDecimalText(read), decimal), "a NUL ends the decimal text");
    }
    if (!IsAscii(read)) {
        return;
    }
    const std::wstring wide(read);
    FuzzCheck(hex == HexByCLibrary(wide), "hexadecimal text reads as strtoul reads it");
    const std::string narrow(wide.begin(), wide.end());
    FuzzCheck(SameDouble(decimal, strtod_l(narrow.c_str(), nullptr, CLocale())),
              "decimal text reads as strtod reads it");
}

}  // namespace kestrel::fuzz
