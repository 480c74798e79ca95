#include "ui/qt/open_display.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/printable_text.h"

namespace kestrel::qt {
namespace {

// Qt's lines from its start, as its default message pattern writes them: "category: message".
std::vector<std::string> g_held;
std::string g_program;

void HoldOrExit(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::string line = message.toStdString();
    if (context.category != nullptr && std::string(context.category) != "default") {
        line = std::string(context.category) + ": " + line;
    }
    if (type != QtFatalMsg) {
        g_held.push_back(std::move(line));
        return;
    }
    // The first line Qt held back says why (e.g. "could not connect to display"); the fatal one says only
    // that no platform plug-in could start.
    const std::string reason = g_held.empty() ? line.substr(0, line.find('\n')) : g_held.front();
    std::fprintf(stderr, "%s: no display can be opened (%s)\n", g_program.c_str(),
                 PrintableText(reason).c_str());
    std::fflush(stderr);
    std::_Exit(kExitNoDisplay);
}

}  // namespace

std::unique_ptr<ApplicationScope> OpenDisplayOrExit(std::string_view program) {
    g_program = program;
    const QtMessageHandler previous = qInstallMessageHandler(&HoldOrExit);
    auto application = std::make_unique<ApplicationScope>();
    qInstallMessageHandler(previous);
    for (const std::string& line : g_held) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    g_held.clear();
    return application;
}

}  // namespace kestrel::qt
