// kestrel-map: the map of any file kestrel-cli map reads, in a window; a folder as a triage table.
#include <QApplication>
#include <QFile>
#include <QIcon>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "mapview/qt/map_window.h"
#include "ui/qt/open_display.h"

namespace {

constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: kestrel-map [FILE|DIR]...\n"
    "Opens each FILE's region map, findings and entropy curve in a window, and each DIR as a table of the\n"
    "files below it. Exit codes: 0 the windows were closed, 2 usage error, 3 no display can be opened.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    // True until "--" is met; from then on an argument such as "-x" is taken as a path.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "--version") {
            std::cout << "kestrel-map " KESTREL_VERSION "\n";
            return 0;
        } else if (options && (argument == "--help" || argument == "-h")) {
            std::cout << kUsage;
            return 0;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            // A lone "-" does not get here, as the size test lets it through as a path. Returning
            // now drops the paths collected so far, so "a -x" opens nothing.
            std::cerr << "kestrel-map: unknown option " << argument << " (see --help)\n";
            return kExitUsage;
        } else {
            paths.push_back(argument);
        }
    }
    // Comes after the loop so that --help, --version and a usage error are answered without
    // opening a display.
    const auto application = kestrel::qt::OpenDisplayOrExit("kestrel-map");
    QApplication::setApplicationName("kestrel-map");
    QApplication::setWindowIcon(QIcon(":/kestrel/icons/kestrel-64.png"));
    const kestrel::mapview::qt::WindowSettings settings{kestrel::mapview::qt::DefaultCalculator()};
    if (paths.empty()) {
        auto* window = new kestrel::mapview::qt::MapWindow(settings);
        // main keeps no pointer to this window beyond the block, so the window has to free itself
        // when closed.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    }
    for (const std::string& path : paths) {
        // The argument's bytes are decoded by Qt's rule for file names, not assumed to be UTF-8.
        kestrel::mapview::qt::OpenInNewWindow(QFile::decodeName(QByteArray::fromStdString(path)), settings);
    }
    // Runs until the last window is closed, Qt's default condition for quitting.
    return QApplication::exec();
}
