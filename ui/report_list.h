#pragma once

#include <initializer_list>
#include <span>
#include <string>

#include "ui/platform.h"

namespace kestrel {

// The subclass of the section list and of the result list: refuses the drag of a column divider and passes
// everything else on to the previous procedure of the list concerned.
LResult ListSubclassProc(WindowHandle window, Message message, WParam wParam, LParam lParam);

// Install ListSubclassProc on the dialog's section list or on the results window's list, keeping the
// previous procedure of each.
void SubclassSectionList(WindowHandle list);
void SubclassResultList(WindowHandle list);

struct ListColumn {
    const wchar_t* title;
    int width;  // pixels
};
// Left-aligned columns, each with its position as subitem index.
void InsertColumns(WindowHandle list, std::span<const ListColumn> columns);
// Appends a row at the end of the list, one text per column.
void AppendRow(WindowHandle list, std::initializer_list<std::wstring> cells);

}  // namespace kestrel
