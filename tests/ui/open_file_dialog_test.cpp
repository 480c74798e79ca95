/*
 * Drives qt::AskForFile through a real Qt file dialog and checks what it offers and returns. The
 * call blocks in the dialog's modal loop, so each test first arms a polling timer through
 * OnFileDialog and only then calls AskForFile. The action runs inside that loop and has to end the
 * dialog for the call to return. What it sees is carried out in captured locals and checked
 * afterwards.
 */
#include "ui/qt/open_file_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

// Runs action on the open-file dialog once it is up.
void OnFileDialog(std::function<void(QFileDialog&)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs: the action may spin the event loop itself, and
            // another tick would then start it a second time on the same dialog. deleteLater is
            // used because this code runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            action(*dialog);
        }
    });
    timer->start();
}

class OpenFileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("kestrel-open-dialog-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        for (const char* name : {"lower.exe", "UPPER.DLL", "Mixed.Exe", "notes.txt"}) {
            std::ofstream(folder / name) << "MZ";
        }
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(OpenFileDialogTest, OffersExecutablesInAnyCaseFirst) {
    QStringList selectable;
    QString filter;
    bool native = true;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    OnFileDialog([&](QFileDialog& dialog) {
        filter = dialog.selectedNameFilter();
        native = !dialog.testOption(QFileDialog::DontUseNativeDialog);
        mode = dialog.fileMode();
        dialog.setDirectory(QString::fromStdString(folder.string()));
        auto* view = dialog.findChild<QListView*>("listView");
        ASSERT_NE(view, nullptr);
        // The folder is read in the background.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 3; }));
        QTest::qWait(100);
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QModelIndex index = view->model()->index(row, 0, root);
            // A filtered-out file may be hidden or merely greyed, so only rows that are both
            // enabled and visible count as offered.
            if ((view->model()->flags(index) & Qt::ItemIsEnabled) != 0 && !view->isRowHidden(row)) {
                selectable << index.data().toString();
            }
        }
        dialog.reject();
    });
    EXPECT_EQ(qt::AskForFile(), std::nullopt);
    EXPECT_EQ(filter, "Executable Files") << "the patterns are not shown";
    EXPECT_FALSE(native);
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    // The sort is by character code, which puts capitals first: M, U, then l.
    selectable.sort();
    EXPECT_EQ(selectable, QStringList({"Mixed.Exe", "UPPER.DLL", "lower.exe"}));
}

TEST_F(OpenFileDialogTest, ReturnsTheChosenPath) {
    const fs::path chosen = folder / "notes.txt";
    OnFileDialog([&](QFileDialog& dialog) {
        // The first filter leaves notes.txt out, so the wider one is chosen before the file.
        dialog.selectNameFilter("All Files (*)");
        dialog.selectFile(QString::fromStdString(chosen.string()));
        // QFileDialog::accept is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    EXPECT_EQ(qt::AskForFile(), chosen.string());
}

}  // namespace
}  // namespace kestrel::testing
