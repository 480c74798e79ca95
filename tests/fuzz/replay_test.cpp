/*
 * Runs the fuzz harnesses over stored inputs as ordinary test cases, so that a known crash is
 * caught without a fuzzing run. Each harness becomes one case, which gathers its input files from
 * three directories and feeds them to the harness one after another in the test process. A
 * separate test loads the executables that the build wrote as seeds and checks that they parse
 * with sections.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    // A directory that does not exist yields an empty list; without this check directory_iterator
    // would throw.
    if (fs::is_directory(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    // directory_iterator promises no order, so sorting makes a replay run in the same order each
    // time.
    std::sort(files.begin(), files.end());
    return files;
}

// The crashes found so far, the committed seeds and the seeds written by the build.
std::vector<fs::path> CorpusOf(std::string_view harness) {
    std::vector<fs::path> files;
    const fs::path source(KESTREL_SOURCE_DIR);
    for (const fs::path& dir : {source / "tests/fuzz/regress" / harness, source / "fuzz/seeds" / harness,
                                fs::path(KESTREL_FUZZ_SEED_DIR) / harness}) {
        const std::vector<fs::path> found = FilesIn(dir);
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

class Replay : public ::testing::TestWithParam<Harness> {};

}  // namespace

// Stays outside the unnamed namespace: gtest finds PrintTo by argument-dependent lookup, which
// does not look in there.
void PrintTo(const Harness& harness, std::ostream* out) {
    *out << harness.name;
}

namespace {

// A finding aborts the process; the last file named on stderr is its input.
TEST_P(Replay, EveryCorpusInputRunsClean) {
    const std::vector<fs::path> files = CorpusOf(GetParam().name);
    // With no files the loop below would do nothing and the case would pass.
    EXPECT_FALSE(files.empty()) << "no corpus for " << GetParam().name;
    for (const fs::path& file : files) {
        // stderr is unbuffered, so the path is out before the harness can abort.
        std::fprintf(stderr, "replaying %s\n", file.c_str());
        GetParam().run(kestrel::testing::ReadBytes(file));
    }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, Replay, ::testing::ValuesIn(Harnesses().begin(), Harnesses().end()),
                         [](const ::testing::TestParamInfo<Harness>& param) {
                             return std::string(param.param.name);
                         });

// Fuzzing starts from real files only if the build's compiler seeds are what their names say.
TEST(Seeds, CompilerOutputLoadsWithSections) {
    for (const fs::path& file : FilesIn(fs::path(KESTREL_FUZZ_SEED_DIR) / "pe")) {
        const std::vector<std::uint8_t> bytes = kestrel::testing::ReadBytes(file);
        const PeEntropyFile pe(FromBytes{}, bytes);
        EXPECT_EQ(pe.status, kEntropyOk) << file;
        EXPECT_GT(pe.sectionCount, 0) << file;
    }
    for (const fs::path& file : FilesIn(fs::path(KESTREL_FUZZ_SEED_DIR) / "elf")) {
        const std::vector<std::uint8_t> bytes = kestrel::testing::ReadBytes(file);
        const ElfEntropyFile elf(FromBytes{}, bytes);
        EXPECT_EQ(elf.status, kEntropyOk) << file;
        EXPECT_GT(elf.sectionCount, 0) << file;
    }
}

}  // namespace
}  // namespace kestrel::fuzz
