#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

// Whether a character is written as \xNN in text meant for a terminal: the control characters (0x00 to 0x1F,
// 0x7F to 0x9F), which could move the cursor, clear the screen or break a line, and the backslash that starts
// an escape, so that text spelling "\x1B" cannot pass for an escaped byte.
bool NeedsEscape(std::uint32_t code);

// Appends \xNN, two upper-case hexadecimal digits, for a code below 256.
void AppendEscape(std::string& out, std::uint32_t code);

// Appends the UTF-8 of a code point; one that is no Unicode scalar becomes U+FFFD.
void AppendUtf8(std::string& out, std::uint32_t code);

// Appends a character as text for a terminal shows it: \xNN where NeedsEscape says so, else its UTF-8.
void AppendForText(std::string& out, std::uint32_t code);

// Bytes from outside (a path, an argument, a library's message) made safe for one line on a terminal: valid
// UTF-8 is kept, except the characters NeedsEscape names; every other byte, and each byte of a malformed
// sequence, is written as \xNN.
std::string PrintableText(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0 when they start with none (a stray
// continuation byte, a cut or overlong sequence, a surrogate, a value past U+10FFFF, or no bytes).
std::size_t Utf8SequenceLength(std::string_view bytes);

// Whether bytes are well-formed UTF-8 throughout.
bool IsUtf8(std::string_view bytes);

// Any bytes spelled losslessly in printable ASCII: the characters 0x20 to 0x7E except the backslash are
// kept, every other byte is written as \xNN. BytesFromEscaped gives the bytes back.
std::string EscapedBytes(std::string_view bytes);
// The bytes EscapedBytes spelled; a backslash not followed by x and two hexadecimal digits stands for itself.
std::string BytesFromEscaped(std::string_view text);

}  // namespace kestrel
