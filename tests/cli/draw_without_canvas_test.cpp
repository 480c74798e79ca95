// kestrel-cli's sources get their canvas on the first draw; a draw that cannot have one says so and fails.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/run_cli.h"
#include "core/canvas.h"
#include "tests/sources/fixture_bytes.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

TEST(DrawWithoutCanvas, FailsWithOneLineAndOnlyDrawNeedsTheCanvas) {
    const TempDir dir;
    const std::string file = dir.Write("noise.bin", Noise(0x100, 4));
    const bool onFirstDraw = CanvasOnFirstDraw();
    SetCanvasOnFirstDraw(true);
    // Both setters return a value that is handed back at the end, so later tests in the process
    // find the settings as they were.
    const bool fails = SetCanvasAllocationFailsForTesting(true);
    const auto run = [](std::vector<const char*> args, std::string& err) {
        args.insert(args.begin(), "kestrel-cli");
        std::ostringstream out;
        std::ostringstream errors;
        const int code = RunCli(static_cast<int>(args.size()), args.data(), out, errors);
        err = errors.str();
        return code;
    };
    std::string err;
    // calc succeeds although allocation is set to fail, which shows that it asks for no canvas.
    EXPECT_EQ(run({"-b", "calc", file.c_str(), "0", "0x100"}, err), 0) << err;
    EXPECT_EQ(run({"-b", "draw", file.c_str(), "0", "0x100", "0x10", "1"}, err), 1);
    // Each run overwrites err, so this compares the output of draw alone. EXPECT, unlike ASSERT,
    // carries on after a mismatch and lets the two restoring calls below run.
    EXPECT_EQ(err, "kestrel-cli: no canvas to draw on: FreeImage cannot be loaded or cannot allocate it\n");
    SetCanvasAllocationFailsForTesting(fails);
    SetCanvasOnFirstDraw(onFirstDraw);
}

}  // namespace
}  // namespace kestrel::testing
