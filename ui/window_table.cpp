/*
 * Keeps every window as an entry in one map keyed by handle, and runs message dispatch,
 * destruction and control state through it. Input from a derived platform enters through helpers
 * such as NotifyParent and Paint, which end in SendMessage and so in a window's procedure. The
 * setters for trackbars, lists, tooltips and icons change the entry first and then call a hook, so
 * the derived class sees the new state. A procedure may destroy windows while it runs, so an entry
 * pointer must not be used after SendMessage without a new Find.
 */
#include "ui/window_table.h"

#include <algorithm>
#include <utility>

namespace kestrel {
namespace {

// For these kinds the parent is an owner, not a container: GetDlgItem skips them, and
// DestroyWindow takes them before the window's own kMsgDestroy.
bool IsOwned(WindowKind kind) {
    return kind == WindowKind::kToolWindow || kind == WindowKind::kTooltip;
}

}  // namespace

// Remembers the platform that was current so the destructor can put it back; nested tables must
// therefore end in the reverse order of their creation.
WindowTable::WindowTable() : previousPlatform_(SetPlatform(this)) {}

WindowTable::~WindowTable() {
    SetPlatform(previousPlatform_);
}

WindowTable::Entry* WindowTable::Find(WindowHandle window) {
    const auto found = entries_.find(window);
    return found == entries_.end() ? nullptr : &found->second;
}

const WindowTable::Entry* WindowTable::Find(WindowHandle window) const {
    const auto found = entries_.find(window);
    return found == entries_.end() ? nullptr : &found->second;
}

// A list is recognised by its rows, which AddWindow gives to kList entries only.
WindowTable::Entry* WindowTable::FindList(WindowHandle list) {
    Entry* entry = Find(list);
    return entry != nullptr && entry->rows != nullptr ? entry : nullptr;
}

// Every entry carries a TrackbarState, so only the kind tells a trackbar from another window.
WindowTable::Entry* WindowTable::FindTrackbar(WindowHandle trackbar) {
    Entry* entry = Find(trackbar);
    return entry != nullptr && entry->kind == WindowKind::kTrackbar ? entry : nullptr;
}

// An unknown handle also gives kStatic; use Exists to tell it from a real static control.
WindowKind WindowTable::KindOf(WindowHandle window) const {
    const Entry* entry = Find(window);
    return entry == nullptr ? WindowKind::kStatic : entry->kind;
}

std::vector<WindowHandle> WindowTable::WindowsOfKind(WindowKind kind) const {
    std::vector<WindowHandle> found;
    for (const auto& [handle, entry] : entries_) {
        if (entry.kind == kind) {
            found.push_back(handle);
        }
    }
    return found;
}

// The pointer is into the entry itself and is valid only until the window leaves the table.
const TrackbarState* WindowTable::TrackbarOf(WindowHandle trackbar) const {
    const Entry* entry = Find(trackbar);
    return entry != nullptr && entry->kind == WindowKind::kTrackbar ? &entry->trackbar : nullptr;
}

const TooltipState* WindowTable::TooltipOf(WindowHandle tooltip) const {
    const Entry* entry = Find(tooltip);
    return entry == nullptr ? nullptr : entry->tooltip.get();
}

TooltipState* WindowTable::FindTooltip(WindowHandle tooltip) {
    Entry* entry = Find(tooltip);
    return entry == nullptr ? nullptr : entry->tooltip.get();
}

const std::map<int, IconHandle>* WindowTable::IconsOf(WindowHandle window) const {
    const Entry* entry = Find(window);
    return entry == nullptr ? nullptr : &entry->icons;
}

void WindowTable::SetIcon(WindowHandle window, bool big, IconHandle icon) {
    if (Entry* entry = Find(window)) {
        entry->icons[big ? 1 : 0] = icon;
        IconsChanged(window);
    }
}

const ReportRows* WindowTable::RowsOf(WindowHandle list) const {
    const Entry* entry = Find(list);
    return entry == nullptr ? nullptr : entry->rows.get();
}

// Building.

WindowHandle WindowTable::AddWindow(WindowKind kind, WindowHandle parent, int id, ListRows rows) {
    // Handles only count up, so walking the map by key visits windows in creation order.
    // WindowsOfKind, GetDlgItem and DestroyWindow get their order from this.
    const WindowHandle handle = nextHandle_++;
    Entry entry;
    entry.kind = kind;
    entry.parent = parent;
    entry.id = id;
    // A dialog keeps a null procedure here, as SendMessage uses its dialogProcedure instead.
    if (kind != WindowKind::kDialog) {
        entry.procedure = ControlProc;
    }
    if (kind == WindowKind::kList) {
        entry.rows = std::make_unique<ReportRows>(rows);
    }
    entries_.emplace(handle, std::move(entry));
    return handle;
}

WindowHandle WindowTable::AddTooltip(WindowHandle owner, TooltipKind kind) {
    const WindowHandle handle = AddWindow(WindowKind::kTooltip, owner, kNoControlId);
    Entry& entry = *Find(handle);
    entry.tooltip = std::make_unique<TooltipState>();
    entry.tooltip->kind = kind;
    return handle;
}

void WindowTable::SetDialogProcedure(DialogHandle dialog, DialogProc procedure) {
    if (Entry* entry = Find(dialog); entry != nullptr && entry->kind == WindowKind::kDialog) {
        entry->dialogProcedure = procedure;
    }
}

// Replaces the procedure without handing back the old one, unlike SubclassWindow. It must not be
// null, since SendMessage calls it unchecked.
void WindowTable::SetProcedure(WindowHandle window, WindowProc procedure) {
    if (Entry* entry = Find(window); entry != nullptr && entry->kind != WindowKind::kDialog) {
        entry->procedure = procedure;
    }
}

const WindowClass* WindowTable::FindClass(const std::wstring& name) const {
    const auto found = classes_.find(name);
    return found == classes_.end() ? nullptr : &found->second;
}

// Erases this one entry: windows under it stay in the table, and Removed is not called.
void WindowTable::Forget(WindowHandle window) {
    entries_.erase(window);
}

// Lookup and dispatch.

WindowHandle WindowTable::GetDlgItem(DialogHandle dialog, int id) {
    // Entries without a parent hold kNoWindow there, so a search under kNoWindow could match them.
    if (dialog == kNoWindow) {
        return kNoWindow;
    }
    for (const auto& [handle, entry] : entries_) {
        // If two controls share an id, the one created first is found.
        if (entry.parent == dialog && entry.id == id && !IsOwned(entry.kind)) {
            return handle;
        }
    }
    return kNoWindow;
}

WindowHandle WindowTable::GetParent(WindowHandle window) {
    const Entry* entry = Find(window);
    return entry == nullptr ? kNoWindow : entry->parent;
}

WindowProc WindowTable::SubclassWindow(WindowHandle control, WindowProc procedure) {
    Entry* entry = Find(control);
    if (entry == nullptr || entry->kind == WindowKind::kDialog || procedure == nullptr) {
        return nullptr;
    }
    // The caller must keep the returned procedure and pass it the messages it does not handle. A
    // null result means that nothing was replaced.
    return std::exchange(entry->procedure, procedure);
}

LResult WindowTable::SendMessage(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    const Entry* entry = Find(window);
    if (entry == nullptr) {
        return 0;
    }
    if (entry->kind == WindowKind::kDialog) {
        const DialogProc procedure = entry->dialogProcedure;
        // A dialog's answer is reduced to 1 for handled and 0 for not handled or no procedure.
        return procedure != nullptr && procedure(window, message, wParam, lParam) ? 1 : 0;
    }
    return entry->procedure(window, message, wParam, lParam);
}

LResult WindowTable::ControlProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    // A static function has no table of its own, so it goes through the current platform, which
    // must be a WindowTable for this cast to hold.
    return static_cast<WindowTable&>(CurrentPlatform()).ControlDefault(window, message, wParam, lParam);
}

LResult WindowTable::ControlDefault(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

LResult WindowTable::DefWindowProc(WindowHandle window, Message message, WParam, LParam) {
    const Entry* entry = Find(window);
    // A procedure can keep its window open by handling kMsgClose without passing it on to here.
    if (message == kMsgClose && entry != nullptr && entry->kind != WindowKind::kDialog) {
        DestroyWindow(window);
    }
    return 0;
}

// Example: dialog 0x100 has edit 0x101 and owns tool window 0x102, which holds list 0x103.
// Destroying 0x100 sends kMsgDestroy to 0x102, 0x103, 0x100 and 0x101 in that order, while the
// entries go in the order 0x103, 0x102, 0x101, 0x100.
void WindowTable::DestroyWindow(WindowHandle window) {
    Entry* entry = Find(window);
    if (entry == nullptr || entry->destroying) {
        return;
    }
    // Set before any message goes out, so that a nested call for the same window returns at the
    // check above.
    entry->destroying = true;
    std::vector<WindowHandle> owned;
    std::vector<WindowHandle> children;
    // The handles are copied out first, because each nested DestroyWindow erases entries and would
    // invalidate this loop's iterator.
    for (const auto& [handle, other] : entries_) {
        if (other.parent == window) {
            (IsOwned(other.kind) ? owned : children).push_back(handle);
        }
    }
    for (const WindowHandle handle : owned) {
        DestroyWindow(handle);
    }
    SendMessage(window, kMsgDestroy, 0, 0);
    // A control that the kMsgDestroy handler has already destroyed is no longer found, and its
    // call does nothing.
    for (const WindowHandle handle : children) {
        DestroyWindow(handle);
    }
    // Windows that its kMsgDestroy created under it go with it.
    for (;;) {
        // The search starts afresh each time because the map has changed. Entries already being
        // destroyed are passed over: their own call is still running further up the stack, and
        // picking them here would loop forever.
        const auto left = std::find_if(entries_.begin(), entries_.end(), [window](const auto& item) {
            return item.second.parent == window && !item.second.destroying;
        });
        if (left == entries_.end()) {
            break;
        }
        DestroyWindow(left->first);
    }
    // Looked up again because a handler may have led to Forget. Removed comes before the erase so
    // that the hook can still query the window.
    if (Find(window) != nullptr) {
        Removed(window);
        entries_.erase(window);
    }
}

void WindowTable::RegisterClass(const WindowClass& windowClass) {
    // emplace leaves an existing class untouched, so a second registration under the same name
    // changes neither its procedure nor its instance.
    classes_.emplace(windowClass.name, windowClass);
}

int WindowTable::GetWindowTextLength(WindowHandle window) {
    return static_cast<int>(GetWindowText(window).size());
}

// Input.

void WindowTable::CommandToParent(WindowHandle control, std::uint16_t code) {
    if (const Entry* entry = Find(control)) {
        SendMessage(entry->parent, kMsgCommand, MakeCommand(entry->id, code), static_cast<LParam>(control));
    }
}

LResult WindowTable::NotifyParent(WindowHandle control, std::int32_t code, std::int32_t item) {
    const Entry* entry = Find(control);
    if (entry == nullptr) {
        return 0;
    }
    // The notification lives on this stack frame, so the parent may use the pointer only during
    // the call.
    Notification notification{control, entry->id, code, item};
    return SendMessage(entry->parent, kMsgNotify, static_cast<WParam>(entry->id),
                       reinterpret_cast<LParam>(&notification));
}

void WindowTable::TrackbarMoved(WindowHandle trackbar, std::int32_t position) {
    Entry* entry = FindTrackbar(trackbar);
    if (entry == nullptr) {
        return;
    }
    // Stored before the message, so a handler that calls GetTrackbarPos reads the new position,
    // already clamped: 600 in a range of 1 to 512 becomes 512. TrackbarChanged is not called for a
    // move that the platform itself reports.
    entry->trackbar.SetPosition(position);
    SendMessage(entry->parent, kMsgHScroll, 0, static_cast<LParam>(trackbar));
}

void WindowTable::TrackMouseLeave(WindowHandle window) {
    if (Entry* entry = Find(window)) {
        entry->leaveRequested = true;
    }
}

void WindowTable::PointerLeft(WindowHandle window) {
    Entry* entry = Find(window);
    if (entry != nullptr && entry->leaveRequested) {
        // Cleared before sending, so that the handler can call TrackMouseLeave again and have the
        // request kept.
        entry->leaveRequested = false;
        SendMessage(window, kMsgMouseLeave, 0, 0);
    }
}

void WindowTable::Paint(WindowHandle window, DeviceContext dc) {
    // The outer window and device context are saved and put back, so a Paint started inside a
    // kMsgPaint handler does not disturb the one around it.
    const WindowHandle outerWindow = std::exchange(painting_, window);
    const DeviceContext outerDc = std::exchange(paintDc_, dc);
    SendMessage(window, kMsgPaint, 0, 0);
    painting_ = outerWindow;
    paintDc_ = outerDc;
}

DeviceContext WindowTable::BeginPaint(WindowHandle window) {
    return window == painting_ ? paintDc_ : 0;
}

// Nothing to release: Paint itself restores the previous device context.
void WindowTable::EndPaint(WindowHandle, DeviceContext) {}

// Tooltips.

bool WindowTable::AddTool(WindowHandle tooltip, WindowHandle tool, std::wstring_view text) {
    TooltipState* state = FindTooltip(tooltip);
    if (state == nullptr || Find(tool) == nullptr) {
        return false;
    }
    // Adding a tool a second time replaces its text.
    state->tools[tool] = text;
    state->text = text;
    TooltipChanged(tooltip, TooltipChange::kToolAdded);
    return true;
}

void WindowTable::SetToolText(WindowHandle tooltip, std::wstring_view text) {
    if (TooltipState* state = FindTooltip(tooltip)) {
        for (auto& [tool, toolText] : state->tools) {
            toolText = text;
        }
        state->text = text;
        TooltipChanged(tooltip, TooltipChange::kText);
    }
}

void WindowTable::TrackActivate(WindowHandle tooltip, bool active) {
    if (TooltipState* state = FindTooltip(tooltip)) {
        // The kind of tooltip is not checked, and the hook runs even if the state was already the
        // same.
        state->active = active;
        TooltipChanged(tooltip, active ? TooltipChange::kActivated : TooltipChange::kDeactivated);
    }
}

void WindowTable::TrackPosition(WindowHandle tooltip, std::int16_t x, std::int16_t y) {
    if (TooltipState* state = FindTooltip(tooltip)) {
        state->x = x;
        state->y = y;
        TooltipChanged(tooltip, TooltipChange::kMoved);
    }
}

// Trackbars.

void WindowTable::SetTrackbarRange(WindowHandle trackbar, std::int32_t minimum, std::int32_t maximum) {
    if (Entry* entry = FindTrackbar(trackbar)) {
        entry->trackbar.SetRange(minimum, maximum);
        TrackbarChanged(trackbar);
    }
}

// Raising the minimum above the old maximum inverts the range until the maximum follows. With 0 to
// 100 and a new minimum of 4096, position 0 is clamped to 4096 and then down to 100, so callers
// moving both limits should set the position last.
void WindowTable::SetTrackbarMin(WindowHandle trackbar, std::int32_t minimum) {
    if (Entry* entry = FindTrackbar(trackbar)) {
        entry->trackbar.SetMinimum(minimum);
        TrackbarChanged(trackbar);
    }
}

void WindowTable::SetTrackbarMax(WindowHandle trackbar, std::int32_t maximum) {
    if (Entry* entry = FindTrackbar(trackbar)) {
        entry->trackbar.SetMaximum(maximum);
        TrackbarChanged(trackbar);
    }
}

void WindowTable::SetTrackbarPos(WindowHandle trackbar, std::int32_t position) {
    if (Entry* entry = FindTrackbar(trackbar)) {
        entry->trackbar.SetPosition(position);
        TrackbarChanged(trackbar);
    }
}

// The result is 0 for anything that is not a trackbar, the same as for a trackbar standing at 0.
std::int32_t WindowTable::GetTrackbarPos(WindowHandle trackbar) {
    const Entry* entry = FindTrackbar(trackbar);
    return entry == nullptr ? 0 : entry->trackbar.position;
}

// Lists.

void WindowTable::InsertColumn(WindowHandle list, int index, std::wstring_view title, int width) {
    Entry* entry = FindList(list);
    // A missing list and a refused insertion both end as a negative index, and then no change is
    // reported.
    const int at = entry == nullptr ? -1 : entry->rows->InsertColumn(index, title, width);
    if (at >= 0) {
        ListChanged(list, {ListChange::kColumnInserted, at, 1, 0});
    }
}

int WindowTable::GetItemCount(WindowHandle list) {
    const Entry* entry = FindList(list);
    return entry == nullptr ? 0 : entry->rows->Count();
}

int WindowTable::InsertItem(WindowHandle list, int index, std::wstring_view text) {
    Entry* entry = FindList(list);
    const int at = entry == nullptr ? -1 : entry->rows->InsertRow(index, text);
    if (at >= 0) {
        // Reports the index at which the row was placed, not the one that was asked for.
        ListChanged(list, {ListChange::kRowsInserted, at, 1, 0});
    }
    return at;
}

void WindowTable::SetItemText(WindowHandle list, int item, int subItem, std::wstring_view text) {
    Entry* entry = FindList(list);
    if (entry != nullptr && entry->rows->SetText(item, subItem, text)) {
        ListChanged(list, {ListChange::kTextChanged, item, 1, subItem});
    }
}

void WindowTable::SetItemCount(WindowHandle list, int count) {
    Entry* entry = FindList(list);
    if (entry == nullptr) {
        return;
    }
    // Read before SetCount, as the difference decides what is reported.
    const int before = entry->rows->Count();
    if (!entry->rows->SetCount(count) || count == before) {
        return;
    }
    // Going from 3 rows to 5 reports 2 inserted from row 3; going from 5 to 3 reports 2 removed
    // from row 3.
    if (count > before) {
        ListChanged(list, {ListChange::kRowsInserted, before, count - before, 0});
    } else {
        ListChanged(list, {ListChange::kRowsRemoved, count, before - count, 0});
    }
}

std::wstring WindowTable::GetItemText(WindowHandle list, int item, int subItem) {
    const Entry* entry = FindList(list);
    if (entry == nullptr) {
        return {};
    }
    // No stored text means that the parent may hold the rows, so the code below asks it.
    if (std::optional<std::wstring> stored = entry->rows->StoredText(item, subItem)) {
        return *stored;
    }
    // Checked here so that the parent is never asked for a cell outside the list.
    if (item < 0 || item >= entry->rows->Count() || subItem < 0 ||
        subItem >= static_cast<int>(entry->rows->Columns().size())) {
        return {};
    }
    std::wstring text;
    // The parent writes its answer through the pointer to text; if it does not answer, the cell
    // reads as empty.
    Notification request{list, entry->id, kNotifyGetCellText, item, subItem, &text};
    SendMessage(entry->parent, kMsgNotify, static_cast<WParam>(entry->id),
                reinterpret_cast<LParam>(&request));
    return text;
}

}  // namespace kestrel
