/*
 * Filters what the keyboard can put into the dialog's edits by replacing their window procedures,
 * and attaches hover tooltips to controls. SubclassEdits stores the procedure an edit had before;
 * the replacement then sees a message first and hands what it does not swallow to the stored one.
 * The hexadecimal edits share a single replacement, which compares window handles to find the
 * stored procedure to continue with. The stored procedures are file-wide, so they serve one dialog
 * at a time.
 */
#include "ui/edit_procs.h"

#include "ui/resource_ids.h"

namespace kestrel {
namespace {

WindowProc g_previousAddressProc = nullptr;
WindowProc g_previousLengthProc = nullptr;
WindowProc g_previousStepProc = nullptr;
WindowProc g_previousChunkProc = nullptr;
WindowProc g_previousResultProc = nullptr;

bool IsHexDigit(WParam c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// The C locale's isprint. Characters above 0x7E, including those beyond 0xFF, are not printable there and
// reach the edit unfiltered, as control characters do.
bool IsPrintable(WParam c) {
    return c >= 0x20 && c <= 0x7E;
}

LResult CallPrevious(WindowProc previous, WindowHandle window, Message message, WParam wParam,
                     LParam lParam) {
    // Null until SubclassEdits has stored a procedure; the default handling then stands in for it.
    if (previous == nullptr) {
        return CurrentPlatform().DefWindowProc(window, message, wParam, lParam);
    }
    return previous(window, message, wParam, lParam);
}

}  // namespace

LResult HexEditProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    Platform& platform = CurrentPlatform();
    const DialogHandle dialog = platform.GetParent(window);
    // The chunk edit is the fallback: its procedure stays chosen when none of the three handle
    // comparisons matches.
    WindowProc previous = g_previousChunkProc;
    if (window == platform.GetDlgItem(dialog, kAddressEdit)) {
        previous = g_previousAddressProc;
    } else if (window == platform.GetDlgItem(dialog, kLengthEdit)) {
        previous = g_previousLengthProc;
    } else if (window == platform.GetDlgItem(dialog, kStepEdit)) {
        previous = g_previousStepProc;
    }
    // Backspace (0x08) and Ctrl+V (0x16) arrive as characters below 0x20, so they skip the filter
    // and still edit the text.
    if (message == kMsgChar && IsPrintable(wParam)) {
        if (!IsHexDigit(wParam)) {
            return 0;
        }
        // Eight hexadecimal digits fill 32 bits. In a full edit a selection from 2 to 5 lets the
        // digit replace it, while a bare caret (start equal to end) drops the digit.
        if (platform.GetWindowTextLength(window) >= 8) {
            const TextSelection selection = platform.GetSelection(window);
            if (selection.start == selection.end) {
                return 0;
            }
        }
    }
    return CallPrevious(previous, window, message, wParam, lParam);
}

LResult ResultEditProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    // Key-down has to go as well as the character, because an edit acts on Delete and the arrow
    // keys at key-down.
    if (message == kMsgKeyDown || message == kMsgKeyUp || message == kMsgChar) {
        return 0;
    }
    return CallPrevious(g_previousResultProc, window, message, wParam, lParam);
}

void SubclassEdits(DialogHandle dialog) {
    Platform& platform = CurrentPlatform();
    g_previousAddressProc = platform.SubclassWindow(platform.GetDlgItem(dialog, kAddressEdit), HexEditProc);
    g_previousLengthProc = platform.SubclassWindow(platform.GetDlgItem(dialog, kLengthEdit), HexEditProc);
    g_previousStepProc = platform.SubclassWindow(platform.GetDlgItem(dialog, kStepEdit), HexEditProc);
    g_previousChunkProc = platform.SubclassWindow(platform.GetDlgItem(dialog, kChunkEdit), HexEditProc);
    g_previousResultProc = platform.SubclassWindow(platform.GetDlgItem(dialog, kResultEdit), ResultEditProc);
}

WindowHandle AddEditTooltip(DialogHandle dialog, int id, const wchar_t* text) {
    if (dialog == kNoWindow || text == nullptr) {
        return kNoWindow;
    }
    Platform& platform = CurrentPlatform();
    const WindowHandle tooltip = platform.CreateTooltip(dialog, TooltipKind::kHover);
    const WindowHandle control = platform.GetDlgItem(dialog, id);
    if (control == kNoWindow || tooltip == kNoWindow) {
        return kNoWindow;
    }
    platform.AddTool(tooltip, control, text);
    return tooltip;
}

}  // namespace kestrel
