/*
 * Shows one list of the window table to Qt's views. Row and column counts are kept here and change
 * only between Qt's begin and end calls, so a view never sees a size it was not told about; texts
 * and titles are fetched from the table on each request. After Detach the table pointer is null
 * and the reads return nothing.
 */
#include "ui/qt/report_list_model.h"

#include "ui/qt/qt_platform.h"

namespace kestrel::qt {

ReportListModel::ReportListModel(WindowTable& table, WindowHandle list, QObject* parent)
    : QAbstractTableModel(parent), table_(&table), list_(list) {}

void ReportListModel::Apply(Change change, int first, int count, int column) {
    switch (change) {
        case Change::kColumnInserted:
            beginInsertColumns({}, first, first);
            ++columns_;
            endInsertColumns();
            break;
        case Change::kRowsInserted:
            // Qt wants the last row inclusive: 2 rows at 3 are announced as 3 to 4. A count of 0
            // would put the last before the first, so callers pass at least 1.
            beginInsertRows({}, first, first + count - 1);
            rows_ += count;
            endInsertRows();
            break;
        case Change::kRowsRemoved:
            beginRemoveRows({}, first, first + count - 1);
            rows_ -= count;
            endRemoveRows();
            break;
        case Change::kTextChanged:
            emit dataChanged(index(first, column), index(first, column), {Qt::DisplayRole});
            break;
    }
}

void ReportListModel::Detach() {
    // A reset makes the views drop the indexes they hold into the old rows.
    beginResetModel();
    table_ = nullptr;
    rows_ = 0;
    columns_ = 0;
    endResetModel();
}

int ReportListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : rows_;
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
    if (table_ == nullptr || role != Qt::DisplayRole || !index.isValid()) {
        return {};
    }
    return ToQString(table_->GetItemText(list_, index.row(), index.column()));
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Looked up on each call rather than kept, as the table may no longer know the list.
    const ReportRows* rows = table_ == nullptr ? nullptr : table_->RowsOf(list_);
    if (rows == nullptr || orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(rows->Columns().size())) {
        return {};
    }
    return ToQString(rows->Columns()[static_cast<std::size_t>(section)].title);
}

Qt::ItemFlags ReportListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace kestrel::qt
