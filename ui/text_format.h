#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

// printf-style formatting in the C locale, whatever the process's locale ("%f" always with a '.'), cut to
// what a buffer of capacity wide characters holds (capacity - 1 characters). A wide string argument is "%ls".
std::wstring FormatC(std::size_t capacity, const wchar_t* format, ...);
std::wstring FormatCv(std::size_t capacity, const wchar_t* format, std::va_list args);

// "%08X": eight upper-case hexadecimal digits.
std::wstring FormatHex8(std::uint32_t value);

}  // namespace kestrel
