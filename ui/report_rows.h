#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform.h"

namespace kestrel {

// What a report list holds: its columns, and either its rows' texts or, for a list whose parent keeps the
// rows (ListRows::kAskParent), only their number; the parent is asked for a cell's text when it is read or
// drawn.
class ReportRows {
  public:
    struct Column {
        std::wstring title;
        int width = 0;
    };

    explicit ReportRows(ListRows rows) : asksParent_(rows == ListRows::kAskParent) {}

    bool AsksParent() const { return asksParent_; }
    const std::vector<Column>& Columns() const { return columns_; }
    int Count() const { return asksParent_ ? count_ : static_cast<int>(rows_.size()); }

    // Each returns where the column or row went, or -1 when nothing changed. An index past the end appends.
    int InsertColumn(int index, std::wstring_view title, int width);
    // Stored rows only: a row with text in column 0.
    int InsertRow(int index, std::wstring_view text);
    // Stored rows only, within the rows and columns.
    bool SetText(int item, int subItem, std::wstring_view text);
    // Rows kept by the parent: how many there are.
    bool SetCount(int count);
    // A stored cell; empty for a cell outside the rows and columns, none for rows kept by the parent.
    std::optional<std::wstring> StoredText(int item, int subItem) const;

  private:
    bool asksParent_;
    std::vector<Column> columns_;
    std::vector<std::vector<std::wstring>> rows_;
    int count_ = 0;
};

}  // namespace kestrel
