#include "ui/qt/open_file_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

namespace kestrel::qt {

std::optional<std::string> AskForFile() {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Only the filters' names show, not their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Qt's dialog matches the patterns without regard to letter case.
    const QStringList filters = {QStringLiteral("Executable Files (*.EXE *.DLL)"),
                                 QStringLiteral("All Files (*)")};
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

}  // namespace kestrel::qt
