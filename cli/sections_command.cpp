#include <functional>
#include <ostream>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_output.h"
#include "cli/text_output.h"

namespace kestrel {
namespace {

// Names are shown up to this many characters. The buffer takes one more, to tell a longer name from one of
// exactly this length, and the terminating zero.
constexpr std::size_t kShownNameLength = 1024;
constexpr std::int16_t kNameCapacity = kShownNameLength + 2;

}  // namespace

void ForEachSection(EntropyFile& file, const std::function<bool(const SectionRow&)>& visit) {
    std::vector<wchar_t> name(kNameCapacity);
    for (std::int32_t index = 0;; ++index) {
        SectionRow row;
        name[0] = L'\0';
        if (!file.GetSectionInfo(index, name.data(), kNameCapacity, row.start, row.size, row.entropy)) {
            return;
        }
        row.index = index;
        row.name = name.data();
        if (row.name.size() > kShownNameLength) {
            row.name.resize(kShownNameLength);
            row.nameTruncated = true;
        }
        if (!visit(row)) {
            return;
        }
    }
}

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
