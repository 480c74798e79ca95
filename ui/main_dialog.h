#pragma once

#include "ui/platform.h"

namespace kestrel {

// The procedure of the "Entropy Calculator" dialog (template kMainDialog) over g_entropyFile: sets the dialog
// up on kMsgInitDialog, runs Calculate, Draw, Deep Analyze and Exit, keeps the edits and their trackbars in
// step, and selects a section on a double-click. Returns true for a message it handled.
bool MainDialogProc(DialogHandle dialog, Message message, WParam wParam, LParam lParam);

// The controls' set-up: section list, edit filters, tooltips, chunk trackbar, Step and Chunk size texts,
// icons (when the deliverable sets them).
void InitMainDialog(DialogHandle dialog);

// Calculate: the entropy of the block in Address and Length, into the result field.
void OnCalculate(DialogHandle dialog);

// Frees what the dialog set up and ends it with result 0; runs once per dialog, on close or on destruction.
void CloseMainDialog(DialogHandle dialog);

// The status line's words for a source operation that failed.
inline constexpr const wchar_t* kOutOfMemoryText = L"Address or Length out of memory!";

}  // namespace kestrel
