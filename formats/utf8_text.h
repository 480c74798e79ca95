#pragma once

#include <string>
#include <string_view>

namespace kestrel::formats {

// Text that should be UTF-8 (a path, a system message) made valid: each byte that does not begin a
// well-formed sequence becomes U+FFFD, so that the record can always be written as JSON.
std::string TextAsUtf8(std::string_view text);

// A name's bytes as UTF-8, each byte the code point of the same value.
std::string NameAsUtf8(std::string_view name);

// The inverse of NameAsUtf8: each code point below 256 the byte of that value; anything else (text that
// NameAsUtf8 did not write) becomes '?'.
std::string NameFromUtf8(std::string_view text);

}  // namespace kestrel::formats
