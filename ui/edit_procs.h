#pragma once

#include "ui/platform.h"

namespace kestrel {

// The character filter of the four hexadecimal edits: of the printable characters (0x20 to 0x7E) it lets
// only hexadecimal digits through, and a digit only while the edit holds fewer than 8 characters or has a
// selection to replace. Everything else, pasted text included, goes to the edit unfiltered.
LResult HexEditProc(WindowHandle window, Message message, WParam wParam, LParam lParam);

// The result field: selectable with the mouse, but swallows every key.
LResult ResultEditProc(WindowHandle window, Message message, WParam wParam, LParam lParam);

// Installs both on the dialog's edits, keeping each previous procedure.
void SubclassEdits(DialogHandle dialog);

// A hover tooltip owned by the dialog that shows text over the control; kNoWindow when the dialog, the text,
// the control or the tooltip is missing.
WindowHandle AddEditTooltip(DialogHandle dialog, int id, const wchar_t* text);

}  // namespace kestrel
