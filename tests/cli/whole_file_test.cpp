/*
 * Checks WriteWholeFile against real files, devices and killed processes. Each test works in its
 * own scratch folder and lists it through Names, so a leftover part shows up as an extra name. A
 * successful write gives nullopt and a failed one the system's error text, which the tests compare
 * word for word.
 */
#include "cli/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/sources/fixture_bytes.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no specified order, so sorting makes the lists
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteWholeFile, ReplacesAFileAndKeepsItsModeAndTheLinksThatNameIt) {
    const TempDir dir;
    const Bytes bytes = Noise(5000, 9);

    const fs::path fresh = dir.path() / "fresh.png";
    EXPECT_EQ(WriteWholeFile(fresh.string(), bytes), std::nullopt);
    EXPECT_EQ(ReadBytes(fresh), bytes);

    const fs::path kept = dir.Write("kept.png", Ramp(10));
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = dir.path() / "link.png";
    fs::create_symlink(kept, link);
    // Writing through the link must change its target: a rename onto the link's own path would
    // leave a regular file there and kept.png with its old 10 bytes.
    EXPECT_EQ(WriteWholeFile(link.string(), bytes), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(kept), bytes);
    EXPECT_EQ(fs::status(kept).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"fresh.png", "kept.png", "link.png"}));
}

TEST(WriteWholeFile, WritesDevicesInPlaceAndReportsWhatFails) {
    const TempDir dir;
    const Bytes bytes = Ramp(100);
    EXPECT_EQ(WriteWholeFile("/dev/null", bytes), std::nullopt);
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    // Still a character device, so the write did not put a regular file in its place.
    EXPECT_TRUE(S_ISCHR(null.st_mode));

    EXPECT_EQ(WriteWholeFile("/dev/full", bytes), "No space left on device");
    EXPECT_EQ(WriteWholeFile((dir.path() / "missing" / "x.png").string(), bytes),
              "No such file or directory");
    EXPECT_EQ(WriteWholeFile(dir.path().string(), bytes), "Is a directory");
    EXPECT_TRUE(Names(dir.path()).empty());
}

// Ctrl-C, a kill or a closed terminal while the file is written leaves the old file or the new one and no
// part beside it: each trial ends a process that writes over and over at a different moment.
TEST(WriteWholeFile, TheSignalsThatEndTheProcessLeaveNoPart) {
    const TempDir dir;
    const std::string out = (dir.path() / "out.html").string();
    const Bytes bytes(std::size_t{8} << 20, 0x41);
    unsigned trial = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // trial runs on across the signals, so all 30 delays differ: 2000 us for trial 0, 21547
        // for trial 11, then 3324 for trial 12.
        for (int i = 0; i < 10; ++i, ++trial) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (;;) {
                    // The loop has no exit, so the child never returns into the test runner.
                    WriteWholeFile(out, bytes);
                }
            }
            ::usleep(2000 + (trial * 1777) % 20000);
            ::kill(child, signal);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            const std::vector<std::string> names = Names(dir.path());
            // An empty folder is valid too: the signal may come before the first write is done.
            EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"out.html"})
                << signal << ": " << names.back();
        }
    }
    // file_size throws if the file is missing, so at least one trial must have completed a write.
    EXPECT_EQ(fs::file_size(out), bytes.size());
}

}  // namespace
}  // namespace kestrel::testing
