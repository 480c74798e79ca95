/*
 * Runs WriteWholeFile on real files in a temporary folder and on two device files, and checks both
 * its result and what is left on disk. An empty optional means success; otherwise the result holds
 * the system's error text. The folder is listed at the end of each test, so a leftover temporary
 * file would show up as an extra name.
 */
#include "cli/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/sources/fixture_bytes.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

// A directory iterator gives names in no set order, so they are sorted to be comparable with a
// fixed list.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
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
    // Mode 0640 differs from the 0644 a new file commonly gets, so a replacement that lost the old
    // mode would show.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = dir.path() / "link.png";
    fs::create_symlink(kept, link);
    // Writing through the link must change its target. Renaming a new file onto the link's own
    // path would turn the link into a plain file and leave the old ten bytes in kept.png.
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
    // The path must still be a character device afterwards, not a regular file put in its place.
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));

    // /dev/full opens normally and fails on writing, so this reaches the error of the write and
    // not that of the open.
    EXPECT_EQ(WriteWholeFile("/dev/full", bytes), "No space left on device");
    EXPECT_EQ(WriteWholeFile((dir.path() / "missing" / "x.png").string(), bytes),
              "No such file or directory");
    EXPECT_EQ(WriteWholeFile(dir.path().string(), bytes), "Is a directory");
    EXPECT_TRUE(Names(dir.path()).empty());
}

}  // namespace
}  // namespace kestrel::testing
