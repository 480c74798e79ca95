#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_output.h"
#include "cli/text_output.h"

namespace kestrel {
namespace {

// The largest buffer the name capacity (16-bit signed) can describe, so that every name arrives whole.
constexpr std::int16_t kNameCapacity = 32767;

}  // namespace

SectionsResult ListSections(EntropyFile& file) {
    SectionsResult result;
    result.typeName = file.typeName;
    std::vector<wchar_t> name(kNameCapacity);
    for (std::int32_t index = 0;; ++index) {
        SectionRow row;
        name[0] = L'\0';
        if (!file.GetSectionInfo(index, name.data(), kNameCapacity, row.start, row.size, row.entropy)) {
            break;
        }
        row.index = index;
        row.name = name.data();
        result.rows.push_back(std::move(row));
    }
    return result;
}

int RunSections(BinaryEntropyFile& file, const CliRequest& request, std::ostream& out) {
    const SectionsResult result = ListSections(file);
    if (request.json) {
        WriteSectionsJson(out, result);
    } else {
        WriteSectionsText(out, result);
    }
    return kExitOk;
}

}  // namespace kestrel
