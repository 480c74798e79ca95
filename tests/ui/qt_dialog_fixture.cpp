/*
 * Runs the main dialog for the Qt tests and plays the user's part in it. Run stores the test's
 * body and installs a hook; RunMainDialog calls the hook from its modal loop, and the hook waits
 * for the window to become active, runs the body and closes the dialog if it is still open.
 * Meanwhile a timer records each message box and clicks it away, since a box left open would hold
 * up the body.
 */
#include "tests/ui/qt_dialog_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "tests/ui/german_locale.h"
#include "ui/qt/qt_platform.h"

namespace kestrel::testing {
namespace {

// The hook captures nothing, so it finds the running test here.
QtDialogTest* g_current = nullptr;
bool g_german = false;

// One QApplication for the whole suite, started in a German locale when one can be built.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (PrepareGermanLocale()) {
            setenv("LC_ALL", kGermanLocale, 1);
        }
        application_ = new QApplication(argc_, argv_);
        const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
        // Asks which locale is really in effect once the application exists, because building one
        // does not prove that Qt took it.
        g_german = numeric != nullptr && std::strcmp(numeric, kGermanLocale) == 0;
    }
    void TearDown() override {
        delete application_;
        application_ = nullptr;
    }

  private:
    inline static int argc_ = 1;
    inline static char name_[] = "ui_qt_tests";
    inline static char* argv_[] = {name_, nullptr};
    QApplication* application_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

bool RunsUnderGermanLocale() {
    return g_german;
}

void QtDialogTest::SetUp() {
    g_entropyFile = &source;
    SetDeliverableHooks({});
    boxCloser_.setInterval(5);
    QObject::connect(&boxCloser_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box that is not yet visible is left for the next tick, 5 ms later.
        if (box != nullptr && box->isVisible()) {
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            box->button(QMessageBox::Ok)->click();
        }
    });
}

void QtDialogTest::TearDown() {
    qt::SetDialogRunningHook(nullptr);
    SetDeliverableHooks({});
    g_entropyFile = nullptr;
}

int QtDialogTest::Run(std::function<void()> body) {
    g_current = this;
    body_ = std::move(body);
    qt::SetDialogRunningHook([](DialogHandle running) {
        QtDialogTest& test = *g_current;
        test.dialog = running;
        // As on a desktop, the new dialog is active before the user touches it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(test.Platform().Widget(running)));
        test.boxCloser_.start();
        test.body_();
        test.boxCloser_.stop();
        QWidget* widget = test.Platform().Widget(running);
        // The body may have ended the dialog itself, in which case there is no widget or only a
        // hidden one.
        if (widget != nullptr && widget->isVisible()) {
            test.Platform().SendMessage(running, kMsgClose, 0, 0);
        }
    });
    return qt::RunMainDialog(owner);
}

QString QtDialogTest::Text(int id) {
    return qt::ToQString(Platform().GetWindowText(Platform().GetDlgItem(dialog, id)));
}

void QtDialogTest::SetText(int id, const QString& text) {
    Platform().SetWindowText(Platform().GetDlgItem(dialog, id), qt::ToWString(text));
}

void QtDialogTest::Click(int id) {
    QTest::mouseClick(Control(id), Qt::LeftButton);
}

QString QtDialogTest::CellText(const QTableView* table, int row, int column) {
    return table->model()->index(row, column).data().toString();
}

void QtDialogTest::DoubleClickRow(QTableView* table, int row) {
    QPoint point;
    if (row < table->model()->rowCount()) {
        point = table->visualRect(table->model()->index(row, 1)).center();
    } else {
        // Past the end, the point is 10 pixels below the last row. With two rows and row 5, last
        // is 1; an empty table has last -1 and measures from 0.
        const int last = table->model()->rowCount() - 1;
        const int bottom = last < 0 ? 0 : table->visualRect(table->model()->index(last, 1)).bottom();
        point = QPoint(table->columnViewportPosition(1) + 5, bottom + 10);
    }
    // A double-click arrives after a click, as from a mouse.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, point);
}

}  // namespace kestrel::testing
