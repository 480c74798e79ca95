#pragma once

#include <QAbstractTableModel>

#include "ui/window_table.h"

namespace kestrel::qt {

// A report list's rows as Qt's views read them: every cell's text is asked of the window table when the view
// draws it (so a list whose parent keeps the rows holds no text at all), and the table's changes arrive as
// the model's signals. Nothing is kept per row.
class ReportListModel : public QAbstractTableModel {
  public:
    ReportListModel(WindowTable& table, WindowHandle list, QObject* parent);

    enum class Change { kColumnInserted, kRowsInserted, kRowsRemoved, kTextChanged };
    void Apply(Change change, int first, int count, int column);
    // The list has left the table: the model shows nothing from now on.
    void Detach();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    WindowTable* table_;
    WindowHandle list_;
    int rows_ = 0;
    int columns_ = 0;
};

}  // namespace kestrel::qt
