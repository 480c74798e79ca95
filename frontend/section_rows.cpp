#include "frontend/section_rows.h"

#include <vector>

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

}  // namespace kestrel
