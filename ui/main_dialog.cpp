/*
 * Runs the main dialog: sets up its controls, couples edits with trackbars and turns button
 * presses into work on g_entropyFile. MainDialogProc dispatches the messages; at initialisation it
 * prepares the controls first and fills the section list afterwards, since the rows need a list to
 * go into. The edits themselves hold the parameters, which are read again at each press. Tooltips
 * and icons are kept file-wide until CloseMainDialog frees them, and g_cleanedUp records whether
 * that has happened.
 */
#include "ui/main_dialog.h"

#include <bit>
#include <cstdint>

#include "core/entropy_file.h"
#include "ui/deliverable.h"
#include "ui/dialog_items.h"
#include "ui/edit_procs.h"
#include "ui/graph_window.h"
#include "ui/resource_ids.h"
#include "ui/results_window.h"
#include "ui/section_list.h"
#include "ui/text_format.h"

namespace kestrel {
namespace {

WindowHandle g_editTooltips[4] = {};
IconHandle g_bigIcon = 0;
IconHandle g_smallIcon = 0;
// True while there is nothing to free: before InitMainDialog and again once CloseMainDialog has
// begun.
bool g_cleanedUp = true;

struct EditBinding {
    int edit;
    int trackbar;
};
// Both directions, edit to trackbar and back, go through this table. The step edit has no trackbar
// and so no entry.
constexpr EditBinding kBindings[] = {
    {kAddressEdit, kAddressTrackbar},
    {kLengthEdit, kLengthTrackbar},
    {kChunkEdit, kChunkTrackbar},
};

void FillSectionList() {
    if (g_entropyFile == nullptr) {
        return;
    }
    // The number of sections is not asked for; the first index that GetSectionInfo refuses ends
    // the list.
    for (std::int32_t index = 0;; ++index) {
        wchar_t name[32] = {};
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        double entropy = 0.0;
        if (!g_entropyFile->GetSectionInfo(index, name, 32, start, size, entropy)) {
            break;
        }
        // Ends a name that fills all 32 characters inside the buffer.
        name[31] = L'\0';
        AddSectionRow(name, start, size, entropy);
    }
}

bool OnCommand(DialogHandle dialog, WParam wParam) {
    const int id = LowWord(wParam);
    switch (id) {
        case kCalculateButton:
            OnCalculate(dialog);
            return true;
        case kDrawButton:
            OnDraw(dialog);
            return true;
        case kDeepAnalyzeButton:
            OnDeepAnalyze(dialog);
            return true;
        case kExitButton:
            // Exit takes the same path as closing the window, so there is one clean-up to
            // maintain.
            CurrentPlatform().SendMessage(dialog, kMsgClose, 0, 0);
            return true;
        default:
            break;
    }
    // Buttons were matched by id alone; what follows concerns changes of an edit's text.
    if (HighWord(wParam) != kEditChange) {
        return false;
    }
    for (const EditBinding& binding : kBindings) {
        if (binding.edit == id) {
            Platform& platform = CurrentPlatform();
            // The bits are kept across the signed position, so 0x80000000 becomes -2147483648 and
            // OnHScroll turns it back. Setting a position from code sends no scroll message, so
            // the text being typed is not rewritten.
            platform.SetTrackbarPos(platform.GetDlgItem(dialog, binding.trackbar),
                                    std::bit_cast<std::int32_t>(ReadHexField(dialog, id)));
            return true;
        }
    }
    return false;
}

bool OnHScroll(DialogHandle dialog, LParam lParam) {
    const auto trackbar = static_cast<WindowHandle>(lParam);
    // A scroll message without a control handle comes from a window's own scroll bar, not from a
    // trackbar.
    if (trackbar == kNoWindow) {
        return false;
    }
    Platform& platform = CurrentPlatform();
    for (const EditBinding& binding : kBindings) {
        if (platform.GetDlgItem(dialog, binding.trackbar) == trackbar) {
            const auto position = std::bit_cast<std::uint32_t>(platform.GetTrackbarPos(trackbar));
            // This runs the edit's change handling, which sets the trackbar to the position it
            // already has, and the exchange ends there.
            SetDlgItemText(dialog, binding.edit, FormatHex8(position));
            return true;
        }
    }
    return false;
}

}  // namespace

void InitMainDialog(DialogHandle dialog) {
    Platform& platform = CurrentPlatform();
    g_cleanedUp = false;
    InitSectionList(dialog);
    SubclassEdits(dialog);
    g_editTooltips[0] = AddEditTooltip(dialog, kAddressEdit, L"Start address in hex");
    g_editTooltips[1] = AddEditTooltip(dialog, kLengthEdit, L"Length of block in hex");
    g_editTooltips[2] =
        AddEditTooltip(dialog, kStepEdit, L"Step size in hex, gap between prev and next block");
    g_editTooltips[3] =
        AddEditTooltip(dialog, kChunkEdit, L"Chunk size in hex, length of block for entropy calculation");
    const WindowHandle chunkTrackbar = platform.GetDlgItem(dialog, kChunkTrackbar);
    // The range is set before the position, because a trackbar confines its position to its range.
    platform.SetTrackbarRange(chunkTrackbar, kMinChunk, kMaxChunk);
    platform.SetTrackbarPos(chunkTrackbar, kMinChunk);
    SetDlgItemText(dialog, kStepEdit, L"1");
    // The text is read back from the trackbar, so the two agree from the start.
    SetDlgItemText(dialog, kChunkEdit,
                   FormatHex8(std::bit_cast<std::uint32_t>(platform.GetTrackbarPos(chunkTrackbar))));
    if (CurrentDeliverableHooks().setsIcons) {
        g_bigIcon = platform.LoadIcon(kLargeIcon);
        platform.SetIcon(dialog, true, g_bigIcon);
        g_smallIcon = platform.LoadIcon(kSmallIcon);
        platform.SetIcon(dialog, false, g_smallIcon);
    }
}

bool MainDialogProc(DialogHandle dialog, Message message, WParam wParam, LParam lParam) {
    switch (message) {
        case kMsgInitDialog:
            InitMainDialog(dialog);
            FillSectionList();
            // Runs once the rows exist and before the status line is written, so a status text set
            // by the hook is replaced below.
            if (CurrentDeliverableHooks().afterSectionList != nullptr) {
                CurrentDeliverableHooks().afterSectionList(dialog);
            }
            SetStatusText(dialog, L"Loaded as %ls file",
                          g_entropyFile != nullptr ? g_entropyFile->typeName : L"");
            return true;
        case kMsgClose:
            CloseMainDialog(dialog);
            return true;
        case kMsgDestroy:
            // Reached without a close when the dialog is destroyed from outside; after a normal
            // close the flag is already set.
            if (!g_cleanedUp) {
                CloseMainDialog(dialog);
            }
            return true;
        case kMsgNotify: {
            const auto* notification = reinterpret_cast<const Notification*>(lParam);
            if (wParam == static_cast<WParam>(kSectionList) && notification != nullptr &&
                notification->code == kNotifyDoubleClick) {
                SelectSection(dialog, notification->item);
                return true;
            }
            return false;
        }
        case kMsgCommand:
            return OnCommand(dialog, wParam);
        case kMsgHScroll:
            return OnHScroll(dialog, lParam);
        default:
            return false;
    }
}

void OnCalculate(DialogHandle dialog) {
    const std::uint32_t address = ReadHexField(dialog, kAddressEdit);
    const std::uint32_t length = ReadHexField(dialog, kLengthEdit);
    // The block serves as its own chunk, so the chunk test cannot refuse a length above 0, and a
    // step of 1 is below any length from 2 up.
    if (!ValidateBlock(dialog, length, length, 1)) {
        return;
    }
    SetStatusText(dialog, L"");
    const double value = g_entropyFile->CalcEntropy(address, length);
    // A failure shows its message, yet the result field is still written with the value returned.
    if (g_entropyFile->status != kEntropyOk) {
        SetStatusText(dialog, kOutOfMemoryText);
    }
    SetDlgItemText(dialog, kResultEdit, FormatC(32, L"%f", value));
}

void CloseMainDialog(DialogHandle dialog) {
    Platform& platform = CurrentPlatform();
    // Set before anything is destroyed, so a kMsgDestroy arriving meanwhile does not start a
    // second clean-up.
    g_cleanedUp = true;
    // The list is destroyed while its handle is still known, and forgotten afterwards.
    platform.DestroyWindow(SectionList());
    ForgetSectionList();
    for (WindowHandle& tooltip : g_editTooltips) {
        platform.DestroyWindow(tooltip);
        tooltip = kNoWindow;
    }
    // Nonzero only if icons were loaded at set-up; the reset keeps a handle from being destroyed
    // twice.
    if (g_bigIcon != 0) {
        platform.DestroyIcon(g_bigIcon);
        g_bigIcon = 0;
    }
    if (g_smallIcon != 0) {
        platform.DestroyIcon(g_smallIcon);
        g_smallIcon = 0;
    }
    platform.EndDialog(dialog, 0);
}

}  // namespace kestrel
