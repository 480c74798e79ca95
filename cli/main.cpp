#include <exception>
#include <iostream>
#include <string>

#include "cli/diagnostic.h"
#include "cli/exit_codes.h"
#include "cli/run_cli.h"
#include "core/canvas.h"

int main(int argc, char** argv) {
    // Deep scans can print millions of rows; the C stdio is never used, so the streams need not share it.
    std::ios::sync_with_stdio(false);
    // Only draw needs a canvas: the other commands need not load FreeImage.
    kestrel::SetCanvasOnFirstDraw(true);
    try {
        return kestrel::RunCli(argc, argv, std::cout, std::cerr);
    } catch (const std::exception& error) {
        // What no command could go on from (no thread could be started, no memory was left for the run
        // itself): one line and a failure, not an abort.
        kestrel::WriteDiagnostic(std::cerr, std::string("cannot go on: ") + error.what());
        return kestrel::kExitFailed;
    }
}
