/*
 * Reads and writes dialog controls through the current platform and checks a block's numbers
 * before a run. A missing control reads as empty text, and writing to it does nothing.
 */
#include "ui/dialog_items.h"

#include <algorithm>
#include <cstdarg>

#include "ui/field_reading.h"
#include "ui/resource_ids.h"
#include "ui/text_format.h"

namespace kestrel {

// capacity counts the terminator, as for a C buffer: 32 yields at most 31 characters. Zero returns
// early because capacity - 1 would wrap around.
std::wstring GetDlgItemText(DialogHandle dialog, int id, std::size_t capacity) {
    Platform& platform = CurrentPlatform();
    const WindowHandle control = platform.GetDlgItem(dialog, id);
    if (control == kNoWindow || capacity == 0) {
        return {};
    }
    std::wstring text = platform.GetWindowText(control);
    // A buffer ends at its first terminator.
    text.resize(std::min(text.find(L'\0'), std::min(text.size(), capacity - 1)));
    return text;
}

void SetDlgItemText(DialogHandle dialog, int id, std::wstring_view text) {
    Platform& platform = CurrentPlatform();
    const WindowHandle control = platform.GetDlgItem(dialog, id);
    if (control != kNoWindow) {
        platform.SetWindowText(control, text);
    }
}

std::uint32_t ReadHexField(DialogHandle dialog, int id) {
    return ParseHexText(GetDlgItemText(dialog, id, 32));
}

void SetStatusText(DialogHandle dialog, const wchar_t* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::wstring text = FormatCv(128, format, args);
    va_end(args);
    SetDlgItemText(dialog, kStatusText, text);
}

// Zero or an oversized chunk fails silently; the other failures show a box. Length is tested
// before step, so one box appears at most. Step 0 passes, and a length equal to kMaxBlockLength is
// already too long.
bool ValidateBlock(DialogHandle dialog, std::uint32_t length, std::uint32_t chunk, std::uint32_t step) {
    if (length == 0 || chunk == 0 || chunk > length) {
        return false;
    }
    if (length >= kMaxBlockLength) {
        CurrentPlatform().ErrorBox(dialog, L"Length too long!", L"Error");
        return false;
    }
    if (step >= length) {
        CurrentPlatform().ErrorBox(dialog, L"StepSize too long!", L"Error");
        return false;
    }
    return true;
}

}  // namespace kestrel
