/*
 * Fills report lists and keeps their column widths fixed. One procedure subclasses both lists; it
 * answers the start of a divider drag itself and forwards other messages to the procedure saved
 * for that list.
 */
#include "ui/report_list.h"

#include "ui/resource_ids.h"

namespace kestrel {
namespace {
WindowProc g_previousSectionListProc = nullptr;
WindowProc g_previousResultListProc = nullptr;
}  // namespace

LResult ListSubclassProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    if (message == kMsgNotify) {
        const auto* notification = reinterpret_cast<const Notification*>(lParam);
        if (notification != nullptr && notification->code == kNotifyBeginTrack) {
            // Non-zero refuses the drag; ListMouseFilter then swallows the press.
            return 1;
        }
    }
    Platform& platform = CurrentPlatform();
    // A window that is not its parent's kSectionList is taken for the result list.
    const bool isSectionList = window == platform.GetDlgItem(platform.GetParent(window), kSectionList);
    const WindowProc previous = isSectionList ? g_previousSectionListProc : g_previousResultListProc;
    // The saved procedure is null until SubclassWindow has returned, and messages may arrive
    // before that.
    if (previous == nullptr) {
        return platform.DefWindowProc(window, message, wParam, lParam);
    }
    return previous(window, message, wParam, lParam);
}

void SubclassSectionList(WindowHandle list) {
    g_previousSectionListProc = CurrentPlatform().SubclassWindow(list, ListSubclassProc);
}

void SubclassResultList(WindowHandle list) {
    g_previousResultListProc = CurrentPlatform().SubclassWindow(list, ListSubclassProc);
}

void InsertColumns(WindowHandle list, std::span<const ListColumn> columns) {
    int index = 0;
    for (const ListColumn& column : columns) {
        CurrentPlatform().InsertColumn(list, index, column.title, column.width);
        ++index;
    }
}

void AppendRow(WindowHandle list, std::initializer_list<std::wstring> cells) {
    Platform& platform = CurrentPlatform();
    int item = -1;
    int subItem = 0;
    for (const std::wstring& cell : cells) {
        if (subItem == 0) {
            // The first cell creates the row and yields its index for the others: with 5 rows
            // present, it is 5. No cells, no row.
            item = platform.InsertItem(list, platform.GetItemCount(list), cell);
        } else {
            platform.SetItemText(list, item, subItem, cell);
        }
        ++subItem;
    }
}

}  // namespace kestrel
