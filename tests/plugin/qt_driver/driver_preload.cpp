// Preloaded into kestrel-host by its end-to-end test. When the plug-in creates its QApplication, this drives
// the dialog once through: it records the fields the selection filled in, double-clicks in a graph and in a
// result list, and exits. What it sees goes to the file named by KESTREL_DRIVER_LOG.

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextStream>

#include "tests/plugin/qt_driver/dialog_driver.h"
#include "ui/resource_ids.h"

namespace {

using namespace kestrel::testing;

void Log(const QString& line) {
    QFile file(qEnvironmentVariable("KESTREL_DRIVER_LOG"));
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        QTextStream(&file) << line << '\n';
    }
}

void DriveDialog(QWidget* dialog) {
    Log("address " + Edit(dialog, kestrel::kAddressEdit)->text());
    Log("length " + Edit(dialog, kestrel::kLengthEdit)->text());
    Log("result " + Edit(dialog, kestrel::kResultEdit)->text());
    Log("status " + StatusLine(dialog));
    Log(QString("owner %1").arg(dialog->parentWidget() != nullptr ? "yes" : "none"));

    Click(Button(dialog, "Draw"));
    if (QWidget* graph = FindWindow("Entropy of data block")) {
        Log("graph " + graph->windowTitle());
        DoubleClick(graph, QPoint(10, 40));
    }
    Type(Edit(dialog, kestrel::kMaxEntropyEdit), "1");
    Click(Button(dialog, "Deep Analyze (Slow!)"));
    if (QWidget* results = FindWindow("Analyze results for data block")) {
        auto* list = results->findChild<QTableView*>();
        Log(QString("rows %1").arg(list->model()->rowCount()));
        DoubleClickRow(list, 0);
        DoubleClickRow(list, -1);
    }
    Click(Button(dialog, "Exit"));
}

void StartDriving() {
    WhenWindowAppears("Entropy Calculator", DriveDialog);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriving)
