#include <iostream>

#include "cli/run_cli.h"
#include "core/canvas.h"

int main(int argc, char** argv) {
    // Deep scans can print millions of rows; the C stdio is never used, so the streams need not share it.
    std::ios::sync_with_stdio(false);
    // Only draw needs a canvas: the other commands need not load FreeImage.
    kestrel::SetCanvasOnFirstDraw(true);
    return kestrel::RunCli(argc, argv, std::cout, std::cerr);
}
