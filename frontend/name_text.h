#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// A section name as UTF-8, each character taken as the code point of the same value (so each file byte
// becomes the character of the same code). Values that are no Unicode scalar become U+FFFD.
std::string NameAsUtf8(std::wstring_view name);

// The same for text output, with control characters, the characters 0x7F to 0x9F and the backslash written as
// \xNN (NeedsEscape), so that a name cannot move the cursor, clear the screen, break a row or pass for an
// escaped byte.
std::string NameForText(std::wstring_view name);

}  // namespace kestrel
