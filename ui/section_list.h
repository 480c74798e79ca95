#pragma once

#include <cstdint>

#include "ui/platform.h"

namespace kestrel {

// Sets up the dialog's section list: gridlines and whole-row selection, the columns "#", "Name", "Address",
// "Length" and "Entropy", the row counter back at 1, and ListSubclassProc.
void InitSectionList(DialogHandle dialog);

// Appends a row: the counter ("%d"), the name, start and size ("%08X") and the entropy ("%f").
void AddSectionRow(const wchar_t* name, std::uint32_t start, std::uint32_t size, double entropy);

// Copies a row's Address and Length into the edits and spans the trackbars over the section: the address
// trackbar from its start to its last byte, the length trackbar from 1 to its size. Rows outside the list do
// nothing.
void SelectSection(DialogHandle dialog, int row);

// The section list of the current dialog; kNoWindow once it has closed.
WindowHandle SectionList();
void ForgetSectionList();

}  // namespace kestrel
