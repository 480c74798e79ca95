/*
 * Fills the dialog's section list and copies a chosen row back into the address and length edits
 * and their trackbars. The cells are the only record of a section kept here: AddSectionRow writes
 * the numbers as hexadecimal text and SelectSection parses that text again. InitSectionList must
 * run first, since the rest works on the handle it stores.
 */
#include "ui/section_list.h"

#include "ui/dialog_items.h"
#include "ui/field_reading.h"
#include "ui/report_list.h"
#include "ui/resource_ids.h"
#include "ui/text_format.h"

namespace kestrel {
namespace {

WindowHandle g_sectionList = kNoWindow;
// The number for the next row's "#" cell. InitSectionList restarts it; ForgetSectionList leaves it
// alone.
int g_sectionRowCounter = 1;

constexpr ListColumn kColumns[] = {
    {L"#", 30}, {L"Name", 100}, {L"Address", 70}, {L"Length", 70}, {L"Entropy", 145}};
constexpr int kAddressColumn = 2;
constexpr int kLengthColumn = 3;

// A cell as a buffer of 9 characters receives it: eight hexadecimal digits at most.
std::wstring ReadCell(int row, int column) {
    std::wstring text = CurrentPlatform().GetItemText(g_sectionList, row, column);
    if (text.size() > 8) {
        text.resize(8);
    }
    return text;
}

}  // namespace

void InitSectionList(DialogHandle dialog) {
    Platform& platform = CurrentPlatform();
    g_sectionList = platform.GetDlgItem(dialog, kSectionList);
    InsertColumns(g_sectionList, kColumns);
    g_sectionRowCounter = 1;
    SubclassSectionList(g_sectionList);
}

void AddSectionRow(const wchar_t* name, std::uint32_t start, std::uint32_t size, double entropy) {
    // A capacity of 128 cuts a long name to 127 characters. A null name becomes an empty cell,
    // because "%ls" needs a valid string.
    AppendRow(g_sectionList,
              {FormatC(128, L"%d", g_sectionRowCounter), FormatC(128, L"%ls", name == nullptr ? L"" : name),
               FormatC(128, L"%08X", static_cast<unsigned>(start)),
               FormatC(128, L"%08X", static_cast<unsigned>(size)), FormatC(128, L"%f", entropy)});
    ++g_sectionRowCounter;
}

void SelectSection(DialogHandle dialog, int row) {
    Platform& platform = CurrentPlatform();
    if (row < 0 || row >= platform.GetItemCount(g_sectionList)) {
        return;
    }
    const WindowHandle addressTrackbar = platform.GetDlgItem(dialog, kAddressTrackbar);
    const WindowHandle lengthTrackbar = platform.GetDlgItem(dialog, kLengthTrackbar);
    const std::wstring address = ReadCell(row, kAddressColumn);
    if (!address.empty()) {
        // The edit is written before the trackbar, which takes its minimum from what the field
        // then reads.
        SetDlgItemText(dialog, kAddressEdit, FormatHex8(ParseHexText(address)));
        platform.SetTrackbarMin(addressTrackbar,
                                static_cast<std::int32_t>(ReadHexField(dialog, kAddressEdit)));
    }
    const std::wstring length = ReadCell(row, kLengthColumn);
    if (!length.empty()) {
        SetDlgItemText(dialog, kLengthEdit, FormatHex8(ParseHexText(length)));
        const std::uint32_t start = ReadHexField(dialog, kAddressEdit);
        const std::uint32_t size = ReadHexField(dialog, kLengthEdit);
        // The section's last byte: start 0x1000 and size 0x200 give 0x11FF. A size of 0 gives
        // start - 1, one below the minimum.
        platform.SetTrackbarMax(addressTrackbar, static_cast<std::int32_t>(start + size - 1u));
        platform.SetTrackbarMin(lengthTrackbar, 1);
        platform.SetTrackbarMax(lengthTrackbar, static_cast<std::int32_t>(size));
    }
    // Positions come last, because each change of a limit clamps the position to the range of that
    // moment.
    platform.SetTrackbarPos(addressTrackbar, static_cast<std::int32_t>(ReadHexField(dialog, kAddressEdit)));
    platform.SetTrackbarPos(lengthTrackbar, static_cast<std::int32_t>(ReadHexField(dialog, kLengthEdit)));
}

WindowHandle SectionList() {
    return g_sectionList;
}

void ForgetSectionList() {
    g_sectionList = kNoWindow;
}

}  // namespace kestrel
