/*
 * Presents a map model's regions to Qt as a flat, read-only table. Its state is a list of region
 * ids, already filtered and sorted by the map model, and a row number is just a position in that
 * list. Changing the filter or the sort order rebuilds the list, so row numbers hold only until
 * the next rebuild, while region ids carry a selection across it.
 */
#include "mapview/qt/region_table_model.h"

#include <algorithm>

namespace kestrel::mapview::qt {

RegionTableModel::RegionTableModel(const MapModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {
    Refill();
}

int RegionTableModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent gets zero rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RegionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant RegionTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const RegionId id = RegionOnRow(index.row());
    const auto column = static_cast<Column>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(model_.CellText(id, column));
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            // The same text for each column, so any cell describes its whole region.
            return QString::fromStdString(model_.DescribeRegion(id) + ". " +
                                          model_.CellText(id, Column::kReasons));
        case Qt::TextAlignmentRole:
            return column == Column::kSize || column == Column::kEntropy
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant RegionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount) {
        return QString(ColumnTitle(static_cast<Column>(section)));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void RegionTableModel::sort(int column, Qt::SortOrder order) {
    // Qt uses column -1 for no sorting; the current order is then kept.
    if (column < 0 || column >= kColumnCount) {
        return;
    }
    sortBy_ = static_cast<Column>(column);
    ascending_ = order == Qt::AscendingOrder;
    Refill();
}

void RegionTableModel::SetFilter(const QString& filter) {
    filter_ = filter.toStdString();
    Refill();
}

// Gives nothing when the filter has left the region out.
std::optional<int> RegionTableModel::RowOf(RegionId id) const {
    const auto found = std::find(rows_.begin(), rows_.end(), id);
    if (found == rows_.end()) {
        return std::nullopt;
    }
    return static_cast<int>(found - rows_.begin());
}

// Views drop their selection on a reset, so a caller that wants it kept must select the row again.
void RegionTableModel::Refill() {
    beginResetModel();
    rows_ = model_.TableRows(filter_, sortBy_, ascending_);
    endResetModel();
}

}  // namespace kestrel::mapview::qt
