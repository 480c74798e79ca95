/*
 * Runs a window that maps one file: it analyses the file on a worker thread, then shows facts,
 * findings, a canvas and a region table. Open starts the worker, whose progress and result come
 * back as queued calls on the GUI thread; Finished then builds the model and, if it loaded, the
 * map page. The model holds the selection. Clicks in the findings or the table change it there and
 * then call SyncSelection, which brings the other views and the hand-off note into line.
 * StartCalculator launches a separate program for the selected region. A window that already has a
 * model or a running analysis sends further files to new windows.
 */
#include "mapview/qt/map_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "app/prefill_variable.h"
#include "mapview/qt/folder_window.h"
#include "mapview/qt/map_canvas.h"
#include "mapview/qt/region_table_model.h"

namespace kestrel::mapview::qt {
namespace {

// Past this length the oldest entries drop off the stored list.
constexpr int kRecentFiles = 8;
// The bar counts in thousandths of the file, so byte totals beyond the range of int still fit it.
constexpr int kProgressSteps = 1000;

// Model text goes into a rich-text label, so characters such as < and & must be escaped or they
// would be read as markup.
QString Html(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

}  // namespace

// The bare name is the fallback, which leaves the search along the path to the process launch.
QString DefaultCalculator() {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("kestrel");
    return QFileInfo(beside).isExecutable() ? beside : QString("kestrel");
}

// The window has no parent and deletes itself on close, so callers must not keep the pointer
// beyond that. The caller's settings are passed on, so the new window runs the same calculator.
QWidget* OpenInNewWindow(const QString& path, const WindowSettings& settings) {
    QWidget* window = nullptr;
    if (QFileInfo(path).isDir()) {
        window = new FolderWindow(path, settings);
    } else {
        auto* map = new MapWindow(settings);
        map->Open(path);
        window = map;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

MapWindow::MapWindow(WindowSettings settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)) {
    // An empty calculator asks for the default; after this the setting is filled in and is also
    // what new windows inherit.
    if (settings_.calculator.isEmpty()) {
        settings_.calculator = DefaultCalculator();
    }
    setWindowTitle("kestrel-map");
    setAcceptDrops(true);
    resize(1100, 800);
    // The stack holds the message page for the life of the window; a map page is added after each
    // successful load and removed by the next Open.
    pages_ = new QStackedWidget(this);
    message_ = new QLabel(pages_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->setAccessibleName("Message");
    pages_->addWidget(message_);
    setCentralWidget(pages_);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, kProgressSteps);
    progress_->setAccessibleName("Analysis progress");
    progress_->hide();
    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setAccessibleName("Cancel the analysis");
    cancelButton_->hide();
    connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelAnalysis(); });
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(cancelButton_);
    BuildMenus();
    ShowMessage("Open a file or a folder (File > Open, or drop it here) to see its map.");
}

// The worker uses this window and its progress bar, so it must have ended before either goes away.
// Raising the flag first keeps the wait short. A result already queued for this window is
// discarded by Qt when the window is destroyed.
MapWindow::~MapWindow() {
    CancelAnalysis();
    if (thread_ != nullptr) {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
}

void MapWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    QAction* open = file->addAction("&Open...", this, [this] { AskToOpen(false); });
    open->setShortcut(QKeySequence::Open);
    file->addAction("Open &Folder...", this, [this] { AskToOpen(true); });
    recentMenu_ = file->addMenu("Open &Recent");
    // Filled each time it is about to show, because other windows write to the same stored list.
    connect(recentMenu_, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
    file->addSeparator();
    QAction* closing = file->addAction("&Close", this, [this] { close(); });
    closing->setShortcut(QKeySequence::Close);
    QMenu* region = menuBar()->addMenu("&Region");
    calculatorAction_ = region->addAction("Open in &Entropy Calculator", this, [this] { StartCalculator(); });
    calculatorAction_->setShortcut(QKeySequence("Ctrl+E"));
    // SyncSelection enables this once a region with a possible hand-off is selected. The button on
    // the map page copies its state from this action.
    calculatorAction_->setEnabled(false);
    calculatorAction_->setStatusTip("Select a region first.");
    QMenu* view = menuBar()->addMenu("&View");
    view->addAction("Zoom &In", QKeySequence::ZoomIn, this, [this] {
        if (model_) {
            model_->Zoom(2.0);
            canvas_->ModelChanged();
        }
    });
    view->addAction("Zoom &Out", QKeySequence::ZoomOut, this, [this] {
        if (model_) {
            model_->Zoom(0.5);
            canvas_->ModelChanged();
        }
    });
    view->addAction("Show &All", QKeySequence("Ctrl+0"), this, [this] {
        if (model_) {
            model_->ShowAll();
            canvas_->ModelChanged();
        }
    });
}

void MapWindow::AskToOpen(bool folder) {
    QFileDialog dialog(this, "Open");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (folder) {
        dialog.setOption(QFileDialog::ShowDirsOnly);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString chosen = dialog.selectedFiles().front();
    // The state is tested after the dialog closes, since an analysis may have ended while it was
    // open. Only a file chosen in a window without a model or a running analysis opens here.
    if (folder || QFileInfo(chosen).isDir() || model_ != nullptr || Busy()) {
        OpenInNewWindow(chosen, settings_);
    } else {
        Open(chosen);
    }
}

// Moves the path to the front of the stored list. With eight entries, a new path makes nine and
// the last is dropped; a path already listed is removed first, so the count stays at eight. Open
// calls this before the analysis, so files that turn out unreadable are listed too.
void MapWindow::RememberRecent(const QString& path) {
    QSettings settings("Kestrel", "kestrel-map");
    QStringList recent = settings.value("recentFiles").toStringList();
    // Made absolute so that the entry still works from another working directory, and so that
    // relative and absolute forms of one path count as duplicates.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    recent.removeAll(absolute);
    recent.prepend(absolute);
    while (recent.size() > kRecentFiles) {
        recent.removeLast();
    }
    settings.setValue("recentFiles", recent);
}

void MapWindow::FillRecentMenu() {
    recentMenu_->clear();
    const QStringList recent = QSettings("Kestrel", "kestrel-map").value("recentFiles").toStringList();
    if (recent.isEmpty()) {
        recentMenu_->addAction("(none)")->setEnabled(false);
    }
    for (const QString& path : recent) {
        // The path is captured by value because the list it comes from is gone by the time the
        // entry is chosen.
        recentMenu_->addAction(path, this, [this, path] {
            if (model_ != nullptr || Busy()) {
                OpenInNewWindow(path, settings_);
            } else {
                Open(path);
            }
        });
    }
}

void MapWindow::ShowMessage(const QString& text) {
    message_->setText(text);
    pages_->setCurrentWidget(message_);
}

// Empty whenever the map page is showing, even though the label keeps its last text.
QString MapWindow::Message() const {
    return pages_->currentWidget() == message_ ? message_->text() : QString();
}

// Replaces whatever the window shows. The old worker is stopped and joined first, which blocks the
// GUI thread until it notices the flag; then the old page goes, and a new worker starts with its
// own flag and generation number.
void MapWindow::Open(const QString& path) {
    CancelAnalysis();
    if (thread_ != nullptr) {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    path_ = path;
    model_.reset();
    if (mapPage_ != nullptr) {
        // Removing the page from the stack does not delete it, so deleteLater frees it once
        // control is back in the event loop. The pointers are cleared at once, and SyncSelection
        // does nothing while canvas_ is null.
        pages_->removeWidget(mapPage_);
        mapPage_->deleteLater();
        mapPage_ = nullptr;
        canvas_ = nullptr;
        table_ = nullptr;
        findings_ = nullptr;
    }
    calculatorAction_->setEnabled(false);
    setWindowTitle(QFileInfo(path).fileName() + " - kestrel-map");
    RememberRecent(path);
    ShowMessage("Analysing " + path.toHtmlEscaped() + " ...");
    progress_->setValue(0);
    progress_->show();
    cancelButton_->show();
    // Each analysis gets a fresh flag. Reusing the old one would start the new analysis already
    // cancelled.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    // Encoded as the platform's file names are, which StartCalculator reverses with decodeName for
    // its arguments.
    const std::string file = QFile::encodeName(path).toStdString();
    // The worker shares ownership of its flag, so the flag stays alive even if cancel_ is
    // replaced.
    const std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    // Numbers this analysis so that its result can be told from that of an earlier one still
    // waiting in the event queue.
    const int generation = ++generation_;
    thread_ = QThread::create([this, file, cancel, generation] {
        const Progress progress = [this](std::uint64_t done, std::uint64_t total) {
            // 250 of 1000 bytes gives 0.25 * 1000 = 250 steps. A total of zero counts as complete,
            // which avoids dividing by zero. Working in double keeps large byte counts from
            // overflowing.
            const int value = total == 0 ? kProgressSteps
                                         : static_cast<int>(static_cast<double>(done) /
                                                            static_cast<double>(total) * kProgressSteps);
            // Widgets may only be touched on the GUI thread, so the worker queues the update
            // rather than setting the bar itself.
            QMetaObject::invokeMethod(
                progress_, [bar = progress_, value] { bar->setValue(value); }, Qt::QueuedConnection);
        };
        auto result = std::make_shared<AnalyzedFile>(AnalyzeFile(file, progress, *cancel));
        // Also queued, so that Finished runs on the GUI thread and can join the worker. For
        // example, if analysis 1 has queued its result when Open starts analysis 2, the call
        // arrives carrying 1, finds generation_ at 2 and is ignored.
        QMetaObject::invokeMethod(
            this,
            [this, result, generation] {
                // A file opened since has its own analysis.
                if (generation == generation_) {
                    Finished(result);
                }
            },
            Qt::QueuedConnection);
    });
    thread_->start();
}

// Only raises the flag and returns. The thread runs until the analysis sees it, and Busy stays
// true until the thread is joined in Finished, Open or the destructor.
void MapWindow::CancelAnalysis() {
    if (cancel_ != nullptr) {
        cancel_->store(true);
    }
}

void MapWindow::Finished(std::shared_ptr<AnalyzedFile> file) {
    // The worker queues this call as its last step, so the wait is brief. Clearing thread_ is what
    // makes Busy false.
    if (thread_ != nullptr) {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    progress_->hide();
    cancelButton_->hide();
    model_ = std::make_unique<MapModel>(*file);
    // When loading failed the model is kept for its problem text and no map page is built. Since
    // model_ is then set, files opened from the menus or dropped go to a new window.
    if (!model_->Loaded()) {
        ShowMessage(QString::fromStdString(model_->Problem()).toHtmlEscaped());
        statusBar()->showMessage(QString::fromStdString(model_->Problem()));
        return;
    }
    BuildMapView();
    statusBar()->showMessage(QString::fromStdString(model_->headline()));
}

// Builds the page from a loaded model. Signals are connected while the page is still incomplete;
// SyncSelection returns early until canvas_ exists, and the call at the end brings all views into
// their first agreement.
void MapWindow::BuildMapView() {
    mapPage_ = new QWidget(pages_);
    auto* layout = new QVBoxLayout(mapPage_);
    facts_ = new QLabel(mapPage_);
    facts_->setTextFormat(Qt::RichText);
    facts_->setWordWrap(true);
    facts_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QString html = "<b>" + Html(model_->headline()) + "</b><br>";
    // A plain copy of the same facts, so that a screen reader is not given the markup.
    QString plain = QString::fromStdString(model_->headline());
    for (const Fact& fact : model_->facts()) {
        html += Html(fact.label) + ": " + Html(fact.value) + "&nbsp;&nbsp; ";
        plain += ". " + QString::fromStdString(fact.label + ": " + fact.value);
    }
    facts_->setText(html);
    facts_->setAccessibleName("Facts");
    facts_->setAccessibleDescription(plain);
    layout->addWidget(facts_);

    auto* splitter = new QSplitter(Qt::Vertical, mapPage_);
    findings_ = new QListWidget(splitter);
    findings_->setAccessibleName("Findings");
    for (const Finding& finding : model_->findings()) {
        auto* item = new QListWidgetItem(QString(finding.unexpected ? "\u26A0 " : "") +
                                         QString::fromStdString(finding.text));
        // The accessible text leaves out the warning sign that the visible text may start with.
        item->setData(Qt::AccessibleTextRole, QString::fromStdString(finding.text));
        item->setToolTip(QString::fromStdString(finding.text));
        findings_->addItem(item);
    }
    if (model_->findings().empty()) {
        findings_->addItem("No findings.");
    }
    findings_->setMinimumHeight(40);
    // A row number is used directly as an index into the model's findings, so the list must keep
    // their order. The size check also covers the "No findings." line, which sits at row 0 with no
    // finding behind it.
    connect(findings_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (syncing_ || row < 0 || static_cast<std::size_t>(row) >= model_->findings().size()) {
            return;
        }
        model_->SelectFinding(static_cast<std::size_t>(row));
        if (model_->selectedRegion()) {
            model_->Reveal(*model_->selectedRegion());
        }
        SyncSelection();
    });

    canvas_ = new MapCanvas(
        *model_, [this] { SyncSelection(); }, splitter);
    auto* scroll = new QScrollArea(splitter);
    // This moves the canvas out of the splitter and into the scroll area, leaving the splitter
    // with findings at 0, scroll area at 1 and lower part at 2. The stretch factors and sizes
    // below rely on that order.
    scroll->setWidget(canvas_);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    // Grows with the canvas up to a cap: a canvas of 200 gives 204, while one of 600 gives 420 and
    // scrolls.
    scroll->setMinimumHeight(std::min(canvas_->minimumHeight() + 4, 420));

    auto* lower = new QWidget(splitter);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    filter_ = new QLineEdit(lower);
    filter_->setPlaceholderText("Filter regions: name, kind, verdict, architecture or any reason");
    filter_->setAccessibleName("Filter regions");
    filter_->setClearButtonEnabled(true);
    row->addWidget(filter_, 1);
    auto* handOff = new QPushButton("Open in Entropy Calculator", lower);
    handOff->setAccessibleName("Open in Entropy Calculator");
    connect(handOff, &QPushButton::clicked, this, [this] { StartCalculator(); });
    // The action holds the one enabled state and explanation, and the button mirrors them. Naming
    // the button as context ends the connection when the page is deleted.
    connect(calculatorAction_, &QAction::changed, handOff, [this, handOff] {
        handOff->setEnabled(calculatorAction_->isEnabled());
        handOff->setToolTip(calculatorAction_->statusTip());
    });
    handOff->setEnabled(false);
    row->addWidget(handOff);
    lowerLayout->addLayout(row);
    handOffNote_ = new QLabel(lower);
    handOffNote_->setWordWrap(true);
    handOffNote_->setAccessibleName("Entropy Calculator hand-off");
    lowerLayout->addWidget(handOffNote_);
    table_ = new QTableView(lower);
    table_->setAccessibleName("Regions");
    tableModel_ = new RegionTableModel(*model_, table_);
    table_->setModel(tableModel_);
    table_->setSortingEnabled(true);
    // Enabling sorting sorts by the header's current section, so the starting order is set
    // explicitly afterwards.
    table_->sortByColumn(static_cast<int>(Column::kOffset), Qt::AscendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    lowerLayout->addWidget(table_, 1);
    // Filtering resets the table model, which loses the table's selection; SyncSelection selects
    // the region's row again if it is still listed.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        tableModel_->SetFilter(text);
        SyncSelection();
    });
    // Must come after setModel, which gives the view a new selection model; a connection to the
    // earlier one would hear nothing.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (syncing_ || !current.isValid()) {
                    return;
                }
                model_->SelectRegion(tableModel_->RegionOnRow(current.row()));
                model_->Reveal(tableModel_->RegionOnRow(current.row()));
                SyncSelection();
            });
    connect(table_, &QTableView::activated, this, [this] { StartCalculator(); });
    // Extra height goes to the canvas and the lower part at 3 to 2, while the findings keep their
    // size.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 3);
    splitter->setStretchFactor(2, 2);
    splitter->setSizes({80, canvas_->minimumHeight() + 4, 300});
    layout->addWidget(splitter, 1);
    pages_->addWidget(mapPage_);
    pages_->setCurrentWidget(mapPage_);
    SyncSelection();
}

void MapWindow::SelectRegion(RegionId id) {
    if (model_ == nullptr) {
        return;
    }
    model_->SelectRegion(id);
    model_->Reveal(id);
    SyncSelection();
}

// Pushes the model's selection out to the views. Setting a current row makes the table and list
// emit the same signals a click does, so syncing_ stays true throughout to stop them from
// selecting again. An early return added below must reset it, or later selections would be
// ignored.
void MapWindow::SyncSelection() {
    if (model_ == nullptr || canvas_ == nullptr || syncing_) {
        return;
    }
    syncing_ = true;
    canvas_->ModelChanged();
    const std::optional<RegionId> region = model_->selectedRegion();
    if (region) {
        if (const std::optional<int> row = tableModel_->RowOf(*region)) {
            table_->selectionModel()->setCurrentIndex(
                tableModel_->index(*row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            table_->scrollTo(tableModel_->index(*row, 0));
        } else {
            // The filter hides the region. Only the table's highlight goes; the model keeps the
            // selection, so the hand-off still applies to it.
            table_->selectionModel()->clearSelection();
        }
    } else {
        table_->selectionModel()->clearSelection();
    }
    const std::optional<std::size_t> finding = model_->selectedFinding();
    // Row -1 means no current row, for a selection that belongs to no finding.
    findings_->setCurrentRow(finding ? static_cast<int>(*finding) : -1);
    const HandOff plan = CurrentHandOff();
    QString note;
    if (!region) {
        note = "Select a region to open it in the Entropy Calculator.";
    } else if (plan.possible) {
        // Pads to eight upper-case digits: 0x1A2B becomes 00001A2B.
        const auto hex8 = [](std::uint32_t value) {
            return QString::number(value, 16).toUpper().rightJustified(8, '0');
        };
        // A possible plan must have at least one argument, as front() on an empty list is
        // undefined.
        note = "Opens kestrel " + QString::fromStdString(plan.arguments.front()) + " with Address " +
               hex8(plan.address) + " and Length " + hex8(plan.length) + ".";
    } else {
        note = QString::fromStdString(plan.reason);
    }
    calculatorAction_->setEnabled(region && plan.possible);
    // Changing the tip makes the action emit changed, which also updates the button's tool tip.
    calculatorAction_->setStatusTip(note);
    handOffNote_->setText(note);
    syncing_ = false;
}

// Planned afresh on each call, so the note and the launch both follow the selection as it is now.
HandOff MapWindow::CurrentHandOff() const {
    if (model_ == nullptr || !model_->selectedRegion()) {
        return {};
    }
    return PlanHandOff(*model_, *model_->selectedRegion());
}

bool MapWindow::StartCalculator() {
    const HandOff plan = CurrentHandOff();
    // Activating a table row gets here without going through the action, so its disabled state
    // alone would not stop an impossible hand-off.
    if (!plan.possible) {
        return false;
    }
    QProcess process;
    process.setProgram(settings_.calculator);
    QStringList arguments;
    for (const std::string& argument : plan.arguments) {
        arguments << QFile::decodeName(QByteArray::fromStdString(argument));
    }
    process.setArguments(arguments);
    // The environment set here replaces the inherited one entirely, so it starts from a copy of
    // this program's and adds one variable.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kPrefillVariable, QString::fromStdString(plan.prefill));
    process.setProcessEnvironment(environment);
    // Detached, so the calculator outlives both this local object and the window. The result tells
    // only whether it started.
    const bool started = process.startDetached();
    statusBar()->showMessage(started ? "Started the Entropy Calculator."
                                     : "The Entropy Calculator (" + settings_.calculator +
                                           ") cannot be started.");
    return started;
}

void MapWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

// Only the first local item may open here, and only if it is a file and the window is free. A
// folder dropped first uses up that place, so a file after it gets its own window. Links that are
// not local are skipped without counting.
void MapWindow::dropEvent(QDropEvent* event) {
    bool first = true;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = url.toLocalFile();
        if (first && !QFileInfo(path).isDir() && model_ == nullptr && !Busy()) {
            Open(path);
        } else {
            OpenInNewWindow(path, settings_);
        }
        first = false;
    }
    event->acceptProposedAction();
}

void MapWindow::closeEvent(QCloseEvent* event) {
    // Raised already on closing, so that a destructor that follows has less to wait for.
    CancelAnalysis();
    QMainWindow::closeEvent(event);
}

}  // namespace kestrel::mapview::qt
