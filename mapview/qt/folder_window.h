#pragma once

#include <QMainWindow>
#include <QString>

#include <atomic>
#include <memory>

#include "mapview/folder_scan.h"
#include "mapview/qt/map_window.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QThread;

namespace kestrel::mapview::qt {

// A folder at a time: the walk of kestrel-cli map -r in a worker thread, with a progress bar and Cancel,
// filling a sortable table of path, format, size, verdict and unexpected findings. Opening a row (double
// click or Enter) opens that file's map.
class FolderWindow : public QMainWindow {
  public:
    FolderWindow(const QString& folder, WindowSettings settings, QWidget* parent = nullptr);
    ~FolderWindow() override;

    bool Busy() const { return thread_ != nullptr; }
    QTableView* table() const { return table_; }
    int RowCount() const;

  private:
    void AddRow(const FolderRow& row);
    void Done();

    WindowSettings settings_;
    QThread* thread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancel_;
    QTableView* table_ = nullptr;
    QStandardItemModel* rows_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QLabel* count_ = nullptr;
};

}  // namespace kestrel::mapview::qt
