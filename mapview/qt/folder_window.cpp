/*
 * Lists the files that a folder walk reports, one table row each, while a progress bar and a
 * Cancel button show in the status bar. The constructor builds the widgets and starts a worker
 * thread that runs ScanPaths; the worker touches no widget but posts each row, and at the end
 * Done, to the window's event loop. Both threads share one atomic flag, set by Cancel and by the
 * destructor and handed to the walk. thread_ stays non-null until Done has joined the worker.
 */
#include "mapview/qt/folder_window.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QThread>

namespace kestrel::mapview::qt {
namespace {

// The order must match the header labels and the items given to appendRow; the last enumerator is
// the column count.
enum FolderColumn { kPath, kFormat, kSize, kVerdict, kUnexpected, kFolderColumns };

}  // namespace

FolderWindow::FolderWindow(const QString& folder, WindowSettings settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)) {
    setWindowTitle(QFileInfo(folder).fileName() + " - kestrel-map folder");
    resize(1000, 600);
    rows_ = new QStandardItemModel(0, kFolderColumns, this);
    rows_->setHorizontalHeaderLabels({"Path", "Format", "Size", "Verdict", "Unexpected findings"});
    table_ = new QTableView(this);
    table_->setAccessibleName("Files of " + folder);
    table_->setModel(rows_);
    table_->setSortingEnabled(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setSectionResizeMode(kPath, QHeaderView::Stretch);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    setCentralWidget(table_);
    connect(table_, &QTableView::activated, this, [this](const QModelIndex& index) {
        // The view shows rows_ itself with no proxy between, so the index still names the right
        // row after a sort.
        const QString path = rows_->item(index.row(), kPath)->data(Qt::UserRole).toString();
        OpenInNewWindow(path, settings_);
    });

    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);
    progress_->setAccessibleName("Folder progress");
    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setAccessibleName("Cancel the walk");
    count_ = new QLabel(this);
    statusBar()->addWidget(count_, 1);
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(cancelButton_);

    cancel_ = std::make_shared<std::atomic<bool>>(false);
    connect(cancelButton_, &QPushButton::clicked, this, [cancel = cancel_] { cancel->store(true); });
    const std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    const std::string operand = QFile::encodeName(folder).toStdString();
    thread_ = QThread::create([this, operand, cancel] {
        ScanPaths(
            {operand},
            [this](FolderRow row) {
                // AddRow changes widgets, so it has to run in the window's thread; the queued call
                // carries its own copy of the row.
                QMetaObject::invokeMethod(
                    this, [this, row] { AddRow(row); }, Qt::QueuedConnection);
            },
            {}, *cancel);
        // Posted to the same receiver after the last row, so Done runs once those rows are in the
        // table.
        QMetaObject::invokeMethod(
            this, [this] { Done(); }, Qt::QueuedConnection);
    });
    thread_->start();
}

FolderWindow::~FolderWindow() {
    // The worker posts to this window and must end before the members go; the flag is raised first
    // so that the walk is told to stop before the wait.
    cancel_->store(true);
    if (thread_ != nullptr) {
        thread_->wait();
        delete thread_;
    }
}

int FolderWindow::RowCount() const {
    return rows_->rowCount();
}

void FolderWindow::AddRow(const FolderRow& row) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(row.path));
    auto* pathItem = new QStandardItem(path);
    pathItem->setData(path, Qt::UserRole);
    auto* size = new QStandardItem();
    // Stored as a number so that the column sorts by value: 9 before 10, where text would put "10"
    // first.
    size->setData(QVariant::fromValue<qulonglong>(row.size), Qt::DisplayRole);
    auto* unexpected = new QStandardItem();
    unexpected->setData(row.unexpected, Qt::DisplayRole);
    rows_->appendRow({pathItem, new QStandardItem(QString::fromStdString(row.format)), size,
                      new QStandardItem(QString::fromStdString(row.verdict)), unexpected});
    count_->setText(QString("%1 files").arg(rows_->rowCount()));
}

void FolderWindow::Done() {
    if (thread_ != nullptr) {
        // Posting Done is the worker's last act, so this wait is short; a QThread must not be
        // deleted while it still runs.
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    progress_->setRange(0, 1);
    progress_->setValue(1);
    cancelButton_->setEnabled(false);
    for (int column = kFormat; column < kFolderColumns; ++column) {
        table_->resizeColumnToContents(column);
    }
    count_->setText(QString("%1 files%2").arg(rows_->rowCount()).arg(cancel_->load() ? ", cancelled" : ""));
}

}  // namespace kestrel::mapview::qt
