// kestrel: the "Entropy Calculator" dialog over one file.
#include <dlfcn.h>

#include <cstdlib>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/prefill_variable.h"
#include "core/entropy_file.h"
#include "sources/open_entropy_file.h"
#include "ui/module_instance.h"
#include "ui/qt/application_scope.h"
#include "ui/qt/modal_run.h"
#include "ui/qt/open_display.h"
#include "ui/qt/open_file_dialog.h"

namespace {

constexpr int kExitNoFile = 4;
constexpr int kExitLoadFailed = 8;

// Creates the source for path into slot and publishes it; false (and nothing published) when it does not
// load.
bool Load(const std::string& path, std::unique_ptr<kestrel::EntropyFile>& slot) {
    kestrel::g_entropyFile = kestrel::OpenEntropyFile(path, kestrel::g_loadMode, slot);
    if (kestrel::g_entropyFile == nullptr || kestrel::g_entropyFile->status != kestrel::kEntropyOk) {
        kestrel::g_entropyFile = nullptr;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's own module: what the UI registers its window classes under.
    kestrel::g_instance = dlopen(nullptr, RTLD_LAZY);

    // A block to start the dialog on, as a program handing a region over names it.
    if (const char* prefill = std::getenv(kestrel::kPrefillVariable);
        prefill != nullptr && *prefill != '\0') {
        if (const std::optional<kestrel::PrefillBlock> block = kestrel::ParsePrefill(prefill)) {
            kestrel::UsePrefill(*block);
        } else {
            std::cerr << "kestrel: " << kestrel::kPrefillVariable
                      << " is not ADDRESS,LENGTH in hexadecimal; the dialog starts without it\n";
        }
    }

    std::string path;
    const bool named = kestrel::ParseCommandLine(argc, argv, path, std::cerr);

    // A file named on the command line is loaded before any window system is asked for: a file that does
    // not load ends the program with its code, display or none.
    std::unique_ptr<kestrel::EntropyFile> slot;
    if (named && !Load(path, slot)) {
        return kExitLoadFailed;
    }

    // The command line stays ours: Qt sees none of its options.
    const std::unique_ptr<kestrel::qt::ApplicationScope> application =
        kestrel::qt::OpenDisplayOrExit("kestrel");

    if (!named) {
        const std::optional<std::string> chosen = kestrel::qt::AskForFile();
        if (!chosen) {
            return kExitNoFile;
        }
        if (!Load(*chosen, slot)) {
            return kExitLoadFailed;
        }
    }
    kestrel::qt::RunMainDialog();
    kestrel::g_entropyFile = nullptr;
    slot.reset();
    return 0;
}
