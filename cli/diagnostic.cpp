/*
 * Prefixes a message for the error stream, escaping the message but not the newline that ends it.
 */
#include "cli/diagnostic.h"

#include <ostream>

#include "core/printable_text.h"

namespace kestrel {

void WriteDiagnostic(std::ostream& err, std::string_view message) {
    err << "kestrel-cli: " << PrintableText(message) << '\n';
}

}  // namespace kestrel
