// kestrel started on a block by its environment, on real compiler output: the dialog is driven through its
// widgets by a preloaded driver, which writes what the fields show.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sources/pe_entropy_file.h"
#include "tests/sources/temp_dir.h"

namespace kestrel {
namespace {

class KestrelPrefillTest : public ::testing::Test {
  protected:
    // A folder of this process's own: runs of the suite side by side must not share the driver's log.
    void SetUp() override { dir_ = scratch_.path(); }

    // Runs kestrel on the PE32 fixture with the environment given; the driver's log, "" when it wrote none.
    std::string DriverLog(const std::string& environment, int& code) {
        const std::filesystem::path log = dir_ / "driver.log";
        std::filesystem::remove(log);
        // Under AddressSanitizer the preloaded driver comes before its runtime, which it then accepts.
        const std::string command =
            "env QT_QPA_PLATFORM=offscreen LD_PRELOAD='" KESTREL_DRIVER_PRELOAD "' KESTREL_DRIVER_LOG='" +
            log.string() + "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" " + environment +
            " '" KESTREL_PROGRAM "' '" KESTREL_FIXTURE_PE "' 2>'" + (dir_ / "err").string() + "'";
        const int status = std::system(command.c_str());
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return std::filesystem::exists(log) ? testing::ReadText(log) : "";
    }

    // Whether kestrel wrote its line about the variable (Qt writes lines of its own on standard error).
    bool SaidSomethingOfTheVariable() {
        return testing::ReadText(dir_ / "err").find("kestrel: KESTREL_PREFILL") != std::string::npos;
    }

    testing::TempDir scratch_;
    std::filesystem::path dir_;
};

// Set, the dialog starts as the plug-in's does on a selection: Address, Length, the measure, and the status
// line as the start-up writes it.
TEST_F(KestrelPrefillTest, TheVariableFillsAddressAndLengthAndCalculates) {
    PeEntropyFile image(KESTREL_FIXTURE_PE);
    char measure[32];
    std::snprintf(measure, sizeof measure, "%f", image.CalcEntropy(0x401000, 0x200));
    int code = -1;
    const std::string log = DriverLog("KESTREL_PREFILL=401000,0x200", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(log.rfind("address 00401000\nlength 00000200\nresult " + std::string(measure) +
                            "\nstatus Loaded as PE file\n",
                        0),
              0u)
        << log;
    EXPECT_FALSE(SaidSomethingOfTheVariable());
}

// Unset, empty or malformed, the dialog starts as it always does; only a malformed value says so, in one
// line.
TEST_F(KestrelPrefillTest, WithoutAUsableValueTheDialogStartsAsAlways) {
    int code = -1;
    const std::string plain = DriverLog("", code);
    EXPECT_EQ(code, 0);
    ASSERT_NE(plain, "");
    EXPECT_EQ(plain.find("result \n"), plain.find("\nresult ") + 1) << plain;
    EXPECT_FALSE(SaidSomethingOfTheVariable());

    EXPECT_EQ(DriverLog("KESTREL_PREFILL=", code), plain);
    EXPECT_FALSE(SaidSomethingOfTheVariable());

    EXPECT_EQ(DriverLog("KESTREL_PREFILL=401000", code), plain);
    EXPECT_EQ(code, 0);
    const std::string err = testing::ReadText(dir_ / "err");
    EXPECT_NE(err.find("kestrel: KESTREL_PREFILL is not ADDRESS,LENGTH"), std::string::npos) << err;
}

}  // namespace
}  // namespace kestrel
