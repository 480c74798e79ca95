#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "mapview/map_model.h"

namespace kestrel::mapview::qt {

// The region table over the map model: sorted and filtered by the model's rules, every reason in its column
// and in the row's tool tip.
class RegionTableModel : public QAbstractTableModel {
  public:
    explicit RegionTableModel(const MapModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    void SetFilter(const QString& filter);
    // The region on a row, and the row of a region (none when the filter hides it).
    RegionId RegionOnRow(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    std::optional<int> RowOf(RegionId id) const;

  private:
    void Refill();

    const MapModel& model_;
    std::string filter_;
    Column sortBy_ = Column::kOffset;
    bool ascending_ = true;
    std::vector<RegionId> rows_;
};

}  // namespace kestrel::mapview::qt
