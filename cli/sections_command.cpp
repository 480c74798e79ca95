#include <ostream>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_output.h"
#include "cli/text_output.h"

namespace kestrel {

int RunSections(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out) {
    // Each row is written as it is read, so that output and memory do not grow with the whole listing.
    if (request.json) {
        WriteSectionsJsonStart(out, file.typeName);
    } else {
        WriteSectionsTextHeader(out, file.typeName);
    }
    // A failed write ends the listing; the caller reports it.
    ForEachSection(file, [&](const SectionRow& row) {
        if (request.json) {
            WriteSectionJsonRow(out, row, row.index == 0);
        } else {
            WriteSectionTextRow(out, row.index + 1, row);
        }
        return static_cast<bool>(out);
    });
    if (request.json) {
        WriteSectionsJsonEnd(out);
    }
    return kExitOk;
}

}  // namespace kestrel
