// kestrel-host from end to end on real compiler output, as a user runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sources/pe_entropy_file.h"
#include "tests/address_space.h"
#include "tests/sources/hostile_tables.h"
#include "tests/sources/temp_dir.h"

namespace kestrel {
namespace {

struct Outcome {
    int code;
    std::string out, err;
};

class KestrelHostTest : public ::testing::Test {
  protected:
    // A directory of this run's own, so that suites running at once never share one.
    void SetUp() override {
        dir_ = scratch_.path();
        ASSERT_FALSE(dir_.empty());
    }

    // Runs kestrel-host in dir_ with the arguments (shell words), after the shell commands in before.
    Outcome Host(const std::string& arguments, const std::string& environment = "",
                 const std::string& before = "") {
        const std::string command = "cd '" + dir_.string() + "' && " + before +
                                    "env QT_QPA_PLATFORM=offscreen " + environment + " '" KESTREL_HOST "' " +
                                    arguments + " >'" + (dir_ / "out").string() + "' 2>'" +
                                    (dir_ / "err").string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadText(dir_ / "out"),
                testing::ReadText(dir_ / "err")};
    }
    std::string DriverEnvironment() {
        // Under AddressSanitizer the preloaded driver comes before its runtime, which it then accepts.
        return "LD_PRELOAD='" KESTREL_DRIVER_PRELOAD "' KESTREL_DRIVER_LOG='" +
               (dir_ / "driver.log").string() + "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"";
    }

    testing::TempDir scratch_;
    std::filesystem::path dir_;
};

TEST_F(KestrelHostTest, RunsThePluginOnARealImageWithASelection) {
    const Outcome outcome = Host("--select 401000:401200 '" KESTREL_FIXTURE_PE "'", DriverEnvironment());
    EXPECT_EQ(outcome.code, 0) << outcome.err;

    // The dialog opened on the selection, measured as Kestrel's own PE reader measures the same block.
    PeEntropyFile image(KESTREL_FIXTURE_PE);
    char measure[32];
    std::snprintf(measure, sizeof measure, "%f", image.CalcEntropy(0x401000, 0x200));
    const std::string log = testing::ReadText(dir_ / "driver.log");
    EXPECT_NE(log.find("address 00401000\nlength 00000200\nresult " + std::string(measure) +
                       "\nstatus Loaded as IDA file\nowner none\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("graph Entropy of data block 0x00401000 - 0x00401200\n"), std::string::npos) << log;

    // Column 10 of a block of fewer steps than columns is address + 10; the first result row is offset 0;
    // below the last row there is no address.
    EXPECT_EQ(outcome.out, "jumpto 0x0040100A\njumpto 0x00401000\njumpto 0xFFFFFFFF\n");
}

TEST_F(KestrelHostTest, ANonFlatDatabaseSkipsThePlugin) {
    const Outcome outcome = Host("--not-flat '" KESTREL_FIXTURE_PE "'");
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "skipped\n");
}

// Without a display the dialog cannot open: one line and code 3, as kestrel ends. A database the plug-in
// declines opens no dialog, and needs no display.
TEST_F(KestrelHostTest, WithoutADisplayTheRunEndsWithCode3AndOneLine) {
    const std::string noDisplay = "QT_QPA_PLATFORM=xcb DISPLAY= WAYLAND_DISPLAY=";
    const Outcome run = Host("'" KESTREL_FIXTURE_PE "'", noDisplay);
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_EQ(run.err.rfind("kestrel-host: no display can be opened (", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");

    const Outcome declined = Host("--not-flat '" KESTREL_FIXTURE_PE "'", noDisplay);
    EXPECT_EQ(declined.code, 0) << declined.err;
    EXPECT_EQ(declined.out, "skipped\n");
}

TEST_F(KestrelHostTest, FailuresToLoadEndWithTheirCodes) {
    struct Row {
        std::string arguments;
        int code;
        std::string words;
    };
    const Row rows[] = {
        {"'" + (dir_ / "missing").string() + "'", 8, "cannot be opened"},
        // Control characters and backslashes in a path are escaped: one line, no escape sequence.
        {"'" + (dir_ / "a\nb\x1B[2J\\").string() + "'", 8, "a\\x0Ab\\x1B[2J\\x5C: cannot be opened"},
        {"--elf '" KESTREL_FIXTURE_PE "'", 8, "not in the format"},
        {"--plugin '" + (dir_ / "none.plw").string() + "' '" KESTREL_FIXTURE_PE "'", 9, "none.plw"},
        // A descriptor of another version: refused before any other field is used.
        {"--plugin '" KESTREL_OTHER_VERSION_MODULE "' '" KESTREL_FIXTURE_PE "'", 9, "version 75, not 76"},
        // A module named without a folder is looked for in the current folder, not on the library path.
        {"--plugin libc.so.6 '" KESTREL_FIXTURE_PE "'", 9, "./libc.so.6"},
        {"--select 10 '" KESTREL_FIXTURE_PE "'", 2, "START:END"},
        {"--select 10:x '" KESTREL_FIXTURE_PE "'", 2, "START:END"},
        {"-b -p '" KESTREL_FIXTURE_PE "'", 2, "excludes"},
        {"", 2, "FILE is required"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const Outcome outcome = Host(row.arguments);
        EXPECT_EQ(outcome.code, row.code);
        EXPECT_NE(outcome.err.find(row.words), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

// 32767 sections that all span a file of 1.3 MiB: the database holds one copy of the file, not one per
// section, and the plug-in lists it within 512 MiB of address space.
TEST_F(KestrelHostTest, ThousandsOfOverlappingSectionsFitInABoundedAddressSpace) {
    constexpr std::uint32_t kData = 1300 << 10;
    const testing::SpanningTable table = testing::HeadersOverNoise(
        true, 32767, kData, [](std::uint16_t) { return 0u; }, [](std::uint16_t) { return kData; });
    const std::string path = (dir_ / "overlapping.exe").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(table.file.data()),
               static_cast<std::streamsize>(table.file.size()));
    const std::string limit = testing::kAddressSpaceLimitsWork ? "ulimit -v 524288 && " : "";
    const Outcome outcome = Host("'" + path + "'", DriverEnvironment(), limit);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    const std::string log = testing::ReadText(dir_ / "driver.log");
    EXPECT_NE(log.find("status Loaded as IDA file\n"), std::string::npos) << log;
}

TEST_F(KestrelHostTest, APlugInNamedWithoutAFolderIsTheOneInTheCurrentFolder) {
    std::filesystem::copy_file(KESTREL_PLUGIN_MODULE, dir_ / "copy.plw");
    const Outcome outcome = Host("--not-flat --plugin copy.plw '" KESTREL_FIXTURE_PE "'");
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "skipped\n");
}

}  // namespace
}  // namespace kestrel
