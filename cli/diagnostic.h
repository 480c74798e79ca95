#pragma once

#include <iosfwd>
#include <string_view>

namespace kestrel {

// Writes one line to err: "kestrel-cli: " and the message, made printable (PrintableText), so that a path or
// an argument holding a newline or an escape sequence can neither split the line nor reach the terminal.
void WriteDiagnostic(std::ostream& err, std::string_view message);

}  // namespace kestrel
