/*
 * Supplies the build's KESTREL_VERSION, alone or after a program's name as a line.
 */
#include "core/version.h"

namespace kestrel {

std::string_view Version() {
    return KESTREL_VERSION;
}

std::string VersionLine(std::string_view program) {
    std::string line(program);
    line += ' ';
    line += Version();
    line += '\n';
    return line;
}

}  // namespace kestrel
