#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel {

// Reads text as the C library's strtoul does in base 16 for a 32-bit unsigned long: leading white space
// (space, \t, \n, \v, \f, \r) skipped, an optional '+' or '-', an optional "0x" or "0X", then hexadecimal
// digits up to the first other character. No digits reads 0; a value beyond 0xFFFFFFFF reads 0xFFFFFFFF (also
// after a '-'); otherwise a '-' negates in 32 bits, so "-10" reads 0xFFFFFFF0.
std::uint32_t ParseHexText(std::wstring_view text);

// Reads text as the C library's strtod does in the C locale, whatever the process's locale: leading white
// space, an optional sign, digits with an optional '.', an optional exponent (also "inf", "nan" and
// hexadecimal forms). No number reads 0.0.
double ParseDecimalText(std::wstring_view text);

}  // namespace kestrel
