/*
 * Stores a list's columns with either its cell texts or a bare row count, depending on who keeps
 * the rows. Calls meant for the other kind of list are refused and change nothing. Stored rows
 * hold at least one cell per column, which keeps cell access in range.
 */
#include "ui/report_rows.h"

#include <algorithm>
#include <cstddef>

namespace kestrel {

int ReportRows::InsertColumn(int index, std::wstring_view title, int width) {
    if (index < 0) {
        return -1;
    }
    // With 3 columns, index 9 becomes 3 and appends.
    const int at = std::min(index, static_cast<int>(columns_.size()));
    columns_.insert(columns_.begin() + at, Column{std::wstring(title), width});
    for (std::vector<std::wstring>& row : rows_) {
        row.insert(row.begin() + at, std::wstring());
    }
    return at;
}

int ReportRows::InsertRow(int index, std::wstring_view text) {
    if (asksParent_ || index < 0) {
        return -1;
    }
    const int at = std::min(index, static_cast<int>(rows_.size()));
    // At least one cell, so row[0] exists even before any column does.
    std::vector<std::wstring> row(std::max<std::size_t>(columns_.size(), 1));
    row[0] = text;
    rows_.insert(rows_.begin() + at, std::move(row));
    return at;
}

bool ReportRows::SetText(int item, int subItem, std::wstring_view text) {
    // Negative values are ruled out before the casts below, which would make them huge.
    if (asksParent_ || item < 0 || item >= static_cast<int>(rows_.size()) || subItem < 0 ||
        subItem >= std::max(static_cast<int>(columns_.size()), 1)) {
        return false;
    }
    rows_[static_cast<std::size_t>(item)][static_cast<std::size_t>(subItem)] = text;
    return true;
}

bool ReportRows::SetCount(int count) {
    if (!asksParent_ || count < 0) {
        return false;
    }
    count_ = count;
    return true;
}

std::optional<std::wstring> ReportRows::StoredText(int item, int subItem) const {
    // No value, unlike an empty text, tells the caller that the parent must be asked.
    if (asksParent_) {
        return std::nullopt;
    }
    if (item < 0 || item >= static_cast<int>(rows_.size()) || subItem < 0) {
        return std::wstring();
    }
    const std::vector<std::wstring>& row = rows_[static_cast<std::size_t>(item)];
    return static_cast<std::size_t>(subItem) < row.size() ? row[static_cast<std::size_t>(subItem)]
                                                          : std::wstring();
}

}  // namespace kestrel
