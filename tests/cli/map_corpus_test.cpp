// kestrel-cli map -r over a folder tree, run as a program: a record for every path (files mapped, links,
// loops, special files and unreadable paths reported), the run going on past failures, the same bytes for
// any number of jobs, and the progress line only on a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/cli/json_lines.h"
#include "tests/sources/fixture_bytes.h"
#include "tests/sources/pe_builder.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

Bytes SmallPe(std::uint32_t seed, std::size_t cutTo = 0) {
    PeBuilder pe;
    pe.ImageBase(0x400000)
        .AddSection(".text", 0x1000, 0x400, 0x200)
        .AddSection(".data", 0x2000, 0x200, 0x600)
        .Write(0x200, Noise(0x600, seed));
    if (cutTo != 0) {
        pe.Resize(cutTo);  // the section table says more than the file holds
    }
    return pe.Build();
}

class MapCorpus : public ::testing::Test {
  protected:
    std::string Put(const std::string& name, const Bytes& bytes) const {
        fs::create_directories((scratch.path() / name).parent_path());
        return scratch.Write(name, bytes);
    }
    std::string Root() const { return scratch.path().string(); }
    std::string Path(const std::string& name) const { return scratch.File(name); }

    // A tree of every kind of path: nested folders of files, a damaged file, a link loop, a link to a file,
    // a FIFO.
    void PutTree() const {
        Put("a/b/deep.exe", SmallPe(1));
        Put("a/raw.bin", Noise(5000, 2));
        Put("a/zeros", Repeat(3000, 0));
        Put("damaged.exe", SmallPe(3, 0x500));
        Put("empty", {});
        fs::create_symlink(".", scratch.path() / "loop");
        fs::create_symlink("a/raw.bin", scratch.path() / "link");
        ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    }

    TempDir scratch;
};

TEST_F(MapCorpus, EveryPathHasARecordAndFilesMapAsTheyDoAlone) {
    PutTree();
    const ProcessResult run = RunKestrelCli({"map", "-r", "--json", Root()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> records = JsonLines(run.out);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const json& record : records) {
        seen.emplace_back(record["path"], record["status"]);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{Path("a/b/deep.exe"), "ok"},
                                                                      {Path("a/raw.bin"), "ok"},
                                                                      {Path("a/zeros"), "ok"},
                                                                      {Path("damaged.exe"), "ok"},
                                                                      {Path("empty"), "ok"},
                                                                      {Path("fifo"), "skipped"},
                                                                      {Path("link"), "skipped"},
                                                                      {Path("loop"), "skipped"}}));
    // A walked file's record is the one the map gives it alone.
    for (const json& record : records) {
        if (record["status"] == "ok") {
            const ProcessResult alone = RunKestrelCli({"map", "--json", "--quiet", record["path"]});
            EXPECT_EQ(JsonLines(alone.out), std::vector<json>{record});
        } else {
            EXPECT_EQ(record, json::parse(R"({"path": ")" + record["path"].get<std::string>() +
                                          R"(", "status": "skipped", "size": 0, "error": )" +
                                          json(record["error"]).dump() + "}"));
        }
    }
    EXPECT_EQ(records[5]["error"], "named pipe");
    // The damaged file is mapped as far as it goes: its sections are cut by the end of the file.
    EXPECT_EQ(records[3]["slices"][0]["regions"].back()["truncated"], true) << records[3].dump();
    EXPECT_EQ(run.err.rfind("kestrel-cli: 5 files, ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(", 0 failed, 3 skipped, "), std::string::npos) << run.err;

    // Followed, the link is mapped and the loop leads back to a folder already walked.
    const std::vector<json> followed =
        JsonLines(RunKestrelCli({"map", "-r", "--follow", "--json", Root()}).out);
    ASSERT_EQ(followed.size(), 8u);
    EXPECT_EQ(followed[6]["status"], "ok");
    EXPECT_EQ(followed[6]["entropy"], records[1]["entropy"]);
    EXPECT_EQ(followed[7]["error"], "a folder already walked (a link loop, or a second way to it)");
}

TEST_F(MapCorpus, UnreadableFilesAndFoldersFailInTheirPlaceAndTheRunGoesOn) {
    if (!PermissionsCanBeEnforced()) {
        GTEST_SKIP() << "root here cannot give up reading past permissions";
    }
    PutTree();
    Put("locked/inside", Noise(10, 4));
    Put("unreadable", Noise(10, 5));
    fs::permissions(scratch.path() / "locked", fs::perms::none);
    fs::permissions(scratch.path() / "unreadable", fs::perms::none);
    ProcessOptions options;
    options.withoutPermissionOverride = true;
    const ProcessResult lines = RunKestrelCli({"map", "-r", "--json", Root()}, options);
    const ProcessResult text = RunKestrelCli({"map", "-r", Root(), Path("a/zeros")}, options);
    fs::permissions(scratch.path() / "locked", fs::perms::owner_all);

    EXPECT_EQ(lines.exitCode, 8) << lines.err;
    const std::vector<json> records = JsonLines(lines.out);
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(records[7]["path"], Path("locked"));
    EXPECT_EQ(records[7]["status"], "open_error");
    EXPECT_EQ(records[7]["error"], "Permission denied");
    EXPECT_EQ(records[9]["path"], Path("unreadable"));
    EXPECT_EQ(records[9]["status"], "open_error");
    EXPECT_EQ(records[9]["size"], 10);  // what the walk saw, though the file cannot be read
    EXPECT_NE(lines.err.find(", 2 failed, 3 skipped, "), std::string::npos) << lines.err;

    // In text the failures and skips are lines on stderr, in order, and the tables still reach stdout.
    EXPECT_EQ(text.exitCode, 8);
    std::istringstream stderrLines(text.err);
    std::vector<std::string> errors;
    for (std::string line; std::getline(stderrLines, line);) {
        errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 6u) << text.err;
    EXPECT_EQ(errors[0], "kestrel-cli: " + Path("fifo") + ": skipped: named pipe");
    EXPECT_EQ(errors[2], "kestrel-cli: " + Path("locked") + ": open_error: Permission denied");
    EXPECT_EQ(errors[4], "kestrel-cli: " + Path("unreadable") + ": open_error: Permission denied");
    EXPECT_EQ(errors[5].rfind("kestrel-cli: 7 files, ", 0), 0u) << errors[5];
    EXPECT_EQ(text.out.rfind(Path("a/b/deep.exe") + ": ", 0), 0u);
    EXPECT_NE(text.out.find("\n" + Path("a/zeros") + ": "), text.out.rfind("\n" + Path("a/zeros") + ": "));
}

TEST_F(MapCorpus, TheSameBytesForAnyNumberOfJobs) {
    // Sizes from nothing to a few hundred KiB, so that workers finish out of order.
    for (std::uint32_t i = 0; i < 150; ++i) {
        const std::string folder = std::to_string(i % 7) + "/" + std::to_string(i % 3);
        const std::size_t size = (i * 7919u) % 300000u;
        Put(folder + "/f" + std::to_string(i), i % 4 == 0 ? SmallPe(i) : Noise(size, i));
    }
    fs::create_symlink("0", scratch.path() / "link");
    const ProcessResult one = RunKestrelCli({"--jobs", "1", "map", "-r", "--json", Root()});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(JsonLines(one.out).size(), 151u);
    for (const char* jobs : {"8", "0"}) {
        EXPECT_EQ(RunKestrelCli({"map", "-r", "--json", "--jobs", jobs, Root()}).out, one.out) << jobs;
    }
    const ProcessResult textOne = RunKestrelCli({"map", "-r", "--jobs", "1", Root()});
    const ProcessResult textMany = RunKestrelCli({"map", "-r", "--jobs", "8", Root()});
    EXPECT_EQ(textMany.out, textOne.out);
    // The CSV table: its header once, then the same rows for any number of jobs.
    const ProcessResult csvOne = RunKestrelCli({"map", "-r", "--csv", "-q", "--jobs", "1", Root()});
    EXPECT_EQ(RunKestrelCli({"map", "-r", "--csv", "-q", "--jobs", "8", Root()}).out, csvOne.out);
    EXPECT_EQ(csvOne.out.rfind("path,status,error,", 0), 0u);
    EXPECT_EQ(csvOne.out.find("path,status,error,", 1), std::string::npos);
    EXPECT_EQ(textMany.err.substr(0, textMany.err.find("\nkestrel-cli: 150 files")),
              textOne.err.substr(0, textOne.err.find("\nkestrel-cli: 150 files")));
}

TEST_F(MapCorpus, AProgressLineOnlyOnATerminalAndASummaryUnlessQuiet) {
    PutTree();
    ProcessOptions terminal;
    terminal.terminal = true;
    terminal.columns = 90;
    const ProcessResult shown = RunKestrelCli({"map", "-r", "--json", Root()}, terminal);
    const ProcessResult piped = RunKestrelCli({"map", "-r", "--json", Root()});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out, piped.out);  // stdout stays clean JSON Lines

    // Redrawn in place: from the start of the line, at most one column short of the width, then erased
    // before the summary.
    EXPECT_EQ(piped.err.find_first_of("\r\x1b"), std::string::npos) << piped.err;
    const std::string erase = "\r\x1b[K";
    const std::size_t last = shown.err.rfind(erase);
    ASSERT_NE(last, std::string::npos) << shown.err;
    const std::string summary = shown.err.substr(last + erase.size());
    EXPECT_EQ(summary.rfind("kestrel-cli: 5 files, ", 0), 0u) << summary;
    EXPECT_EQ(summary.find('\r'), summary.size() - 2) << summary;  // the terminal ends the line with \r\n
    const std::string drawn = shown.err.substr(0, last);
    ASSERT_EQ(drawn.rfind('\r', 0), 0u) << drawn;
    for (std::size_t at = 0; at < drawn.size();) {
        const std::size_t stop = drawn.find("\x1b[K", at);
        ASSERT_NE(stop, std::string::npos) << drawn;
        const std::string line = drawn.substr(at + 1, stop - at - 1);
        EXPECT_LE(line.size(), 89u) << line;
        EXPECT_TRUE(std::regex_search(line, std::regex("\\] +[0-9]+/[0-9]+\\+? files  "))) << line;
        at = stop + 3;
    }

    EXPECT_EQ(RunKestrelCli({"map", "-r", "--json", "--quiet", Root()}, terminal).err, "");
    EXPECT_EQ(RunKestrelCli({"map", "-r", "--json", "-q", Root()}).err, "");
}

TEST_F(MapCorpus, NamesFoundByTheWalkAreEscapedInTextLines) {
    ASSERT_EQ(::mkfifo(Path("a\nb\x1B[2J").c_str(), 0600), 0);
    const ProcessResult run = RunKestrelCli({"map", "-r", Root()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("/a\\x0Ab\\x1B[2J: skipped: named pipe\n"), std::string::npos) << run.err;
}

TEST_F(MapCorpus, UsageErrors) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"map", "--jobs", "many", Root()},
          std::vector<std::string>{"map", "--jobs", "1025", Root()},
          std::vector<std::string>{"-r", "sections", Root()},
          std::vector<std::string>{"--quiet", "calc", Root(), "0", "1"},
          std::vector<std::string>{"map", "--csv", "--json", Root()},
          std::vector<std::string>{"--csv", "sections", Root()}}) {
        const ProcessResult run = RunKestrelCli(args);
        EXPECT_EQ(run.exitCode, 2) << args[1];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

}  // namespace
}  // namespace kestrel::testing
