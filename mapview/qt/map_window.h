#pragma once

#include <QMainWindow>
#include <QString>

#include <atomic>
#include <memory>

#include "mapview/hand_off.h"
#include "mapview/map_model.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QThread;

namespace kestrel::mapview::qt {

class MapCanvas;
class RegionTableModel;

// The programs a window starts, and where it keeps its recent files.
struct WindowSettings {
    QString calculator;  // kestrel: beside this program, else found on the path
};

// The program kestrel-map runs for the Entropy Calculator: kestrel beside it, else the one on the path.
QString DefaultCalculator();

// Opens path in a new window: a folder as a triage table, anything else as a map. Returns the window.
QWidget* OpenInNewWindow(const QString& path, const WindowSettings& settings);

// One file's map: facts and headline, findings, the lanes and curve, the region table, and the hand-off of a
// region to the Entropy Calculator. The file is analysed in a worker thread, with progress and Cancel; a
// file that cannot be read says why in the window. Files and folders can be opened, dropped, or taken from
// the recent files.
class MapWindow : public QMainWindow {
  public:
    explicit MapWindow(WindowSettings settings, QWidget* parent = nullptr);
    ~MapWindow() override;

    void Open(const QString& path);
    // Whether an analysis is running, and the model once one has finished (null before).
    bool Busy() const { return thread_ != nullptr; }
    const MapModel* model() const { return model_.get(); }
    // Selects a region as a click would, everywhere it shows.
    void SelectRegion(RegionId id);
    // What "Open in Entropy Calculator" would do for the selection now; starts it.
    HandOff CurrentHandOff() const;
    bool StartCalculator();

    MapCanvas* canvas() const { return canvas_; }
    QTableView* table() const { return table_; }
    QListWidget* findingsList() const { return findings_; }
    QAction* calculatorAction() const { return calculatorAction_; }
    QString Message() const;

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus();
    void ShowMessage(const QString& text);
    void Finished(std::shared_ptr<AnalyzedFile> file);
    void BuildMapView();
    void SyncSelection();
    void CancelAnalysis();
    void RememberRecent(const QString& path);
    void FillRecentMenu();
    void AskToOpen(bool folder);

    WindowSettings settings_;
    QString path_;
    std::unique_ptr<MapModel> model_;
    QThread* thread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancel_;
    int generation_ = 0;  // of the analysis running or last run
    bool syncing_ = false;

    QStackedWidget* pages_ = nullptr;
    QLabel* message_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QAction* calculatorAction_ = nullptr;
    QWidget* mapPage_ = nullptr;
    QLabel* facts_ = nullptr;
    QListWidget* findings_ = nullptr;
    MapCanvas* canvas_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QTableView* table_ = nullptr;
    RegionTableModel* tableModel_ = nullptr;
    QLabel* handOffNote_ = nullptr;
};

}  // namespace kestrel::mapview::qt
