// RunMainDialog in a process without a QApplication, as in a host that has none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>

#include <clocale>
#include <cstdlib>
#include <string>

#include "core/entropy_file.h"
#include "tests/ui/fake_entropy_file.h"
#include "tests/ui/german_locale.h"
#include "ui/qt/modal_run.h"
#include "ui/qt/qt_platform.h"
#include "ui/resource_ids.h"

namespace kestrel::testing {
namespace {

// Filled while the dialog runs and checked after it, when the application and the platform can no
// longer be asked.
struct Seen {
    bool application = false;
    std::string firstRowNumber;
    std::string numericLocale;
};
Seen g_seen;

// Called by the running dialog. The close message at the end is what lets RunMainDialog return, so
// it has to come after the readings.
void LookAndClose(DialogHandle dialog) {
    qt::QtPlatform& platform = *qt::QtPlatform::Instance();
    g_seen.application = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    g_seen.firstRowNumber =
        qt::ToQString(platform.GetItemText(platform.GetDlgItem(dialog, kSectionList), 0, 0)).toStdString();
    // A null locale only queries. The result is copied because a later setlocale call may
    // overwrite it.
    g_seen.numericLocale = std::setlocale(LC_NUMERIC, nullptr);
    platform.SendMessage(dialog, kMsgClose, 0, 0);
}

TEST(RunWithoutApplicationTest, CreatesOneForEachRunAndPutsTheLocaleBack) {
    const bool german = PrepareGermanLocale();
    // QApplication takes its locale from the environment, so the variable is set while the process
    // itself starts in "C", the state each run must restore.
    if (german) {
        setenv("LC_ALL", kGermanLocale, 1);
    }
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    FakeEntropyFile source;
    source.sections = {{L"a", 0, 16, 1.0}, {L"b", 16, 16, 2.0}};
    g_entropyFile = &source;
    qt::SetDialogRunningHook(LookAndClose);
    // The second run shows that a new application can follow the first and that nothing, such as
    // the row numbers, carries over.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        g_seen = {};
        EXPECT_EQ(qt::RunMainDialog(), 0);
        EXPECT_TRUE(g_seen.application) << "run " << run;
        EXPECT_EQ(g_seen.firstRowNumber, "1") << "every run numbers its rows from 1";
        // Qt takes the desktop's locale with the process's first application only.
        if (german && run == 0) {
            EXPECT_EQ(g_seen.numericLocale, kGermanLocale) << "the application took the desktop's locale";
        }
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    }
    qt::SetDialogRunningHook(nullptr);
    g_entropyFile = nullptr;
}

}  // namespace
}  // namespace kestrel::testing
