// kestrel-cli map, run as a program: one JSON line per file in the order given, a table per file in text,
// and the exit code of the worst file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte_entropy.h"
#include "core/printable_text.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/json_lines.h"
#include "tests/formats/format_writers.h"
#include "tests/sources/fixture_bytes.h"
#include "tests/sources/pe_builder.h"
#include "tests/sources/temp_dir.h"
#include "tests/stats/cross_code.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;

// GoogleTest builds a new fixture for each test, so every test has a TempDir object of its own.
class MapCommand : public ::testing::Test {
  protected:
    TempDir scratch;
};

TEST_F(MapCommand, JsonLinesOneRecordPerFileInOrderAndExit8WhenOneFails) {
    const Bytes raw = Noise(3000, 9);
    PeBuilder pe;
    pe.ImageBase(0x400000)
        .AddSection(".text", 0x1000, 0x200, 0x200)
        .Write(0x200, Noise(0x200, 4))
        .Resize(0x500);
    const Bytes image = pe.Build();
    const std::string rawFile = scratch.Write("raw.bin", raw);
    const std::string peFile = scratch.Write("image.exe", image);
    const std::string missing = scratch.File("missing");

    const ProcessResult run = RunKestrelCli({"map", "--quiet", "--json", rawFile, missing, peFile});
    EXPECT_EQ(run.exitCode, 8) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<json> records = JsonLines(run.out);
    ASSERT_EQ(records.size(), 3u);

    EXPECT_EQ(records[0]["path"], rawFile);
    EXPECT_EQ(records[0]["status"], "ok");
    EXPECT_EQ(records[0]["size"], raw.size());
    EXPECT_EQ(records[0]["entropy"].get<double>(),
              ByteEntropy(raw.data(), static_cast<std::uint32_t>(raw.size())));
    const json& rawSlice = records[0]["slices"][0];
    EXPECT_EQ(rawSlice["format"], "raw");
    EXPECT_EQ(rawSlice["machine"], nullptr);
    EXPECT_EQ(rawSlice["reason"], "no known format");
    // The map's own keys first, in their order; the statistics' keys follow them.
    json rawRegions = rawSlice["regions"];
    ASSERT_EQ(rawRegions.size(), 1u);
    for (const char* key : {"verdict", "reasons", "architecture", "statistics", "segments"}) {
        EXPECT_TRUE(rawRegions[0].contains(key)) << key;
        rawRegions[0].erase(key);
    }
    EXPECT_EQ(rawRegions, json::parse(R"([{"kind":"raw","name":"","offset":0,"size":3000,"address":null,
        "vsize":null,"entropy":)" + json(records[0]["entropy"]).dump() +
                                      R"(,"truncated":false,"index":null}])"));
    EXPECT_EQ(records[0]["verdict"], rawSlice["regions"][0]["verdict"]);

    EXPECT_EQ(records[1]["status"], "open_error");
    EXPECT_EQ(records[1]["path"], missing);
    EXPECT_TRUE(records[1]["error"].is_string());
    EXPECT_FALSE(records[1].contains("slices"));

    const json& peSlice = records[2]["slices"][0];
    EXPECT_EQ(peSlice["format"], "PE32");
    EXPECT_EQ(peSlice["endian"], "little");
    bool sawText = false;
    for (const json& region : peSlice["regions"]) {
        if (region["name"] == ".text") {
            sawText = true;
            EXPECT_EQ(region["kind"], "section");
            EXPECT_EQ(region["offset"], 0x200);
            EXPECT_EQ(region["address"], 0x401000);
            EXPECT_EQ(region["entropy"].get<double>(), ByteEntropy(image.data() + 0x200, 0x200));
        }
    }
    EXPECT_TRUE(sawText);
    EXPECT_EQ(peSlice["regions"].back()["kind"], "overlay");
    EXPECT_EQ(peSlice["regions"].back()["offset"], 0x400);
}

// Code of a raw file names its instruction set in the record; other verdicts name none.
TEST_F(MapCommand, CodeRecordsNameTheirArchitecture) {
    const stats::testing::Bytes code =
        stats::testing::TextSection("/usr/aarch64-linux-gnu/lib/libgfortran.so.5");
    ASSERT_GT(code.size(), 65536u) << "the cross package of scripts/packages.txt is missing";
    const std::string codeFile = scratch.Write("firmware.bin", Bytes(code.begin(), code.begin() + 65536));
    const std::string noiseFile = scratch.Write("noise.bin", Noise(65536, 3));
    const ProcessResult run = RunKestrelCli({"map", "--quiet", "--json", codeFile, noiseFile});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> records = JsonLines(run.out);
    ASSERT_EQ(records.size(), 2u);
    const json& codeRegion = records[0]["slices"][0]["regions"][0];
    EXPECT_EQ(codeRegion["verdict"], "code");
    EXPECT_EQ(codeRegion["architecture"], "aarch64");
    EXPECT_NE(codeRegion["reasons"][0].get<std::string>().find("AArch64 code"), std::string::npos);
    EXPECT_EQ(records[1]["slices"][0]["regions"][0]["architecture"], nullptr);
}

// Stretches of code inside a region name their instruction set under the region's key; a stretch that is
// the whole region names what the region names.
TEST_F(MapCommand, StretchesOfCodeNameTheirArchitecture) {
    const stats::testing::Bytes code =
        stats::testing::TextSection("/usr/aarch64-linux-gnu/lib/libgfortran.so.5");
    ASSERT_GT(code.size(), 65536u) << "the cross package of scripts/packages.txt is missing";
    Bytes mixed(code.begin(), code.begin() + 32768);
    const Bytes noise = Noise(16384, 5);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), code.begin() + 32768, code.begin() + 65536);
    const std::string i386 = "/usr/i686-linux-gnu/lib/libgfortran.so.5";
    const ProcessResult run =
        RunKestrelCli({"map", "--quiet", "--json", scratch.Write("firmware.bin", mixed), i386});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> records = JsonLines(run.out);
    ASSERT_EQ(records.size(), 2u);
    const json& segments = records[0]["slices"][0]["regions"][0]["segments"];
    ASSERT_EQ(segments.size(), 3u) << segments.dump();
    for (const std::size_t i : {0, 2}) {
        EXPECT_EQ(segments[i]["verdict"], "code");
        EXPECT_EQ(segments[i]["architecture"], "aarch64");
    }
    EXPECT_EQ(segments[1]["architecture"], nullptr);

    int stretches = 0;
    for (const json& region : records[1]["slices"][0]["regions"]) {
        if (region["segments"].is_null() || region["name"] != ".text") {
            continue;
        }
        ASSERT_EQ(region["architecture"], "x86");
        for (const json& segment : region["segments"]) {
            if (segment["verdict"] == "code") {
                EXPECT_EQ(segment["architecture"], "x86") << segment.dump();
                ++stretches;
            }
        }
    }
    EXPECT_GT(stretches, 0);
}

TEST_F(MapCommand, TextIsOneAlignedTablePerFileWithHumanSizesAndHexOffsets) {
    PeBuilder pe;
    pe.ImageBase(0x400000).AddSection(".text", 0x1000, 0x600, 0x200).Write(0x200, Noise(0x600, 4));
    const std::string file = scratch.Write("image.exe", pe.Build());
    const std::string missing = scratch.File("missing");
    const ProcessResult run = RunKestrelCli({"map", "--quiet", file, missing});
    EXPECT_EQ(run.exitCode, 8);
    EXPECT_EQ(run.err, "kestrel-cli: " + missing + ": open_error: No such file or directory\n");
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind(file + ": 2.0 KiB, entropy ", 0), 0u) << line;
    std::getline(lines, line);
    EXPECT_EQ(line, "PE32 unknown little-endian at 0x0, 2.0 KiB");
    std::vector<std::string> rows;
    while (std::getline(lines, line)) {
        rows.push_back(line);
    }
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].rfind("  kind ", 0), 0u) << rows[0];
    EXPECT_NE(rows[0].find("verdict  why"), std::string::npos) << rows[0];
    // Every row's entropy column ends where the heading's does.
    const std::size_t entropyEnd = rows[0].find("entropy") + 7;
    bool sawText = false;
    for (const std::string& row : rows) {
        EXPECT_GE(row.size(), entropyEnd) << row;
        EXPECT_TRUE(row.size() == entropyEnd || row[entropyEnd] == ' ') << row;
        if (row.find(".text") != std::string::npos) {
            sawText = true;
            EXPECT_NE(row.find("0x200"), std::string::npos) << row;
            EXPECT_NE(row.find("1.5 KiB"), std::string::npos) << row;
            EXPECT_NE(row.find("0x401000"), std::string::npos) << row;
            // The verdict, then its first reason: 1.5 KiB of noise is too short to be called random.
            EXPECT_NE(row.find("data     only 1536 bytes: too few bytes to judge"), std::string::npos) << row;
        }
    }
    EXPECT_TRUE(sawText);
}

// A folder named without -r is a failure like any other, and one line, after the files' own, says what -r
// does; with -r, or with no folder named, no such line.
TEST_F(MapCommand, AFolderNamedWithoutRecursiveHintsAtIt) {
    const std::string folder = scratch.File("sub");
    std::filesystem::create_directory(folder);
    const std::string file = scratch.Write("sub/raw.bin", Noise(100, 1));
    const std::string missing = scratch.File("missing");
    const ProcessResult one = RunKestrelCli({"map", "--quiet", "--json", folder, file});
    EXPECT_EQ(one.exitCode, 8);
    EXPECT_EQ(one.err, "kestrel-cli: " + folder + " is a folder: map -r maps the files below it\n");
    const ProcessResult two = RunKestrelCli({"map", "--quiet", folder, missing, scratch.path().string()});
    EXPECT_EQ(two.exitCode, 8);
    const std::string hint =
        "kestrel-cli: " + folder + " and 1 more are folders: map -r maps the files below them\n";
    EXPECT_EQ(two.err.substr(two.err.size() - std::min(two.err.size(), hint.size())), hint) << two.err;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"map", "-q", "-r", folder, missing},
                                                 std::vector<std::string>{"map", "-q", file, missing}}) {
        const ProcessResult run = RunKestrelCli(args);
        EXPECT_EQ(run.err.find("folder"), std::string::npos) << run.err;
    }
}

TEST_F(MapCommand, UsageErrorsExitWith2) {
    const std::string file = scratch.Write("raw.bin", Noise(10, 1));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"map"}, std::vector<std::string>{"-b", "map", file},
          std::vector<std::string>{"map", "--threads", "2", file}}) {
        const ProcessResult run = RunKestrelCli(args);
        // The argument count names the failing case, as the three lists have 1, 3 and 4 entries.
        EXPECT_EQ(run.exitCode, 2) << args.size();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// File names are bytes; JSON text is UTF-8. A name that is not UTF-8 gets U+FFFD for each stray byte instead
// of ending the program, and a valid UTF-8 name is kept as it is.
TEST_F(MapCommand, PathsThatAreNotUtf8StillGiveARecord) {
    const std::string stray = scratch.Write("stray-\xFF\xC3.bin", Noise(100, 1));
    const std::string accented = scratch.Write("caf\xC3\xA9.bin", Noise(100, 2));
    const std::string other = scratch.Write("stray-\xFE\xC3.bin", Noise(100, 3));
    const std::string missing = scratch.File("gone-\xFF.bin");
    const ProcessResult run = RunKestrelCli({"map", "--json", stray, accented, other, missing});
    EXPECT_EQ(run.exitCode, 8) << run.err;
    const std::vector<json> records = JsonLines(run.out);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["path"], scratch.File("stray-\xEF\xBF\xBD\xEF\xBF\xBD.bin"));
    EXPECT_EQ(records[0]["status"], "ok");
    EXPECT_EQ(records[1]["path"], accented);
    EXPECT_FALSE(records[1].contains("path_bytes"));
    // The readable paths of the two stray files are the same; their bytes tell them apart, and give the path
    // back, also for a file that could not be opened.
    EXPECT_EQ(records[2]["path"], records[0]["path"]);
    EXPECT_EQ(BytesFromEscaped(records[0]["path_bytes"].get<std::string>()), stray);
    EXPECT_EQ(BytesFromEscaped(records[2]["path_bytes"].get<std::string>()), other);
    EXPECT_EQ(records[3]["status"], "open_error");
    EXPECT_EQ(BytesFromEscaped(records[3]["path_bytes"].get<std::string>()), missing);

    // Text spells paths one way everywhere: UTF-8 kept, other bytes as \xNN, in the table as in diagnostics.
    const ProcessResult text = RunKestrelCli({"map", accented, stray, missing});
    EXPECT_EQ(text.exitCode, 8);
    EXPECT_NE(text.out.find(accented + ": "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(PrintableText(stray) + ": "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("stray-\\xFF\\xC3.bin: "), std::string::npos) << text.out;
    EXPECT_NE(text.err.find(PrintableText(missing) + ": open_error"), std::string::npos) << text.err;
    const ProcessResult diff = RunKestrelCli({"diff", accented, stray});
    EXPECT_EQ(diff.exitCode, 0) << diff.err;
    EXPECT_NE(diff.out.find("A: " + accented + " ("), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("B: " + PrintableText(stray) + " ("), std::string::npos) << diff.out;
}

// What a record holds is bounded per file, not per name: 3000 sections named by 4 KiB of control bytes each
// (12 MB of names, 73 MB as JSON escapes) give a few MB of text and of JSON (most of it statistics), every
// cut name marked.
TEST_F(MapCommand, NamesAreBoundedPerFileInTextAndJson) {
    constexpr std::uint16_t kSections = 3000;
    constexpr std::size_t kName = 5000;
    FieldWriter w;
    const std::uint64_t names = 0x40 + std::uint64_t{kSections} * 64;
    WriteElf64Header(w, {.shoff = 0x40, .shnum = kSections});
    WriteElf64Section(w, 0x40, {.type = 3, .offset = names, .size = kName + 1});
    for (std::uint16_t i = 1; i < kSections; ++i) {
        WriteElf64Section(w, 0x40 + i * 64u, {.offset = 0, .size = 16});
    }
    w.Put(names, Bytes(kName, 0x01));
    const std::string file = scratch.Write("names.elf", w.bytes());

    const ProcessResult asJson = RunKestrelCli({"map", "--json", file});
    ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
    EXPECT_LT(asJson.out.size(), 16u << 20);
    const std::vector<json> records = JsonLines(asJson.out);
    ASSERT_EQ(records.size(), 1u);
    std::size_t cut = 0;
    for (const auto& region : records[0]["slices"][0]["regions"]) {
        cut += region.value("name_truncated", false) ? 1 : 0;
    }
    EXPECT_EQ(cut, kSections);
    const ProcessResult text = RunKestrelCli({"map", file});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_LT(text.out.size(), 8u << 20);
    std::string shortName;  // past the budget: 32 bytes, written as escapes, and marked cut
    for (int i = 0; i < 32; ++i) {
        shortName += "\\x01";
    }
    EXPECT_NE(text.out.find("  " + shortName + "...  "), std::string::npos);
}

// Standard input and pipes stream through map and report: the same record as the file's but for its path.
TEST_F(MapCommand, StandardInputAndPipesAreMappedAsTheirFileIs) {
    PeBuilder pe;
    pe.AddSection(".text", 0x1000, 0x400, 0x400);
    Bytes bytes = pe.Build();
    PutBytes(bytes, 0x400, Noise(0x400, 7));
    const std::string file = scratch.Write("prog.exe", bytes);
    const std::string cli = KESTREL_CLI_BINARY;
    const auto shell = [&](const std::string& command) { return RunProgram({"/bin/bash", "-c", command}); };
    const ProcessResult direct = RunKestrelCli({"map", "--json", "-q", file});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    json expected = JsonLines(direct.out).at(0);
    for (const auto& [command, path] : std::vector<std::pair<std::string, std::string>>{
             {"cat '" + file + "' | '" + cli + "' map --json -q -", "-"},
             {"'" + cli + "' map --json -q - < '" + file + "'", "-"},
             {"cat '" + file + "' | '" + cli + "' map --json -q /dev/stdin", "/dev/stdin"},
             {"'" + cli + "' map --json -q <(cat '" + file + "')", ""}}) {
        SCOPED_TRACE(command);
        const ProcessResult run = shell(command);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        json record = JsonLines(run.out).at(0);
        if (!path.empty()) {
            EXPECT_EQ(record["path"], path);
        }
        record["path"] = expected["path"];
        EXPECT_EQ(record, expected);
    }
    const std::string page = scratch.File("page.html");
    const ProcessResult report = shell("cat '" + file + "' | '" + cli + "' report - -o '" + page + "'");
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_TRUE(std::filesystem::exists(page));
    // A terminal on standard input is refused, not read.
    ProcessOptions onTerminal;
    onTerminal.terminal = true;
    const ProcessResult terminal = RunKestrelCli({"map", "-q", "-"}, onTerminal);
    EXPECT_EQ(terminal.exitCode, 8);
    EXPECT_NE(terminal.err.find("-: open_error: standard input is a terminal"), std::string::npos)
        << terminal.err;
}

// Out of memory on one file fails that file, never the run: under address-space limits around what a file of
// 16000 sections takes, its record is whole or a read error that says so, and the file after it is mapped.
TEST_F(MapCommand, AFileThatRunsOutOfMemoryFailsAloneAtAnyLimit) {
    if (!kAddressSpaceLimitsWork) {
        GTEST_SKIP() << "a sanitized build cannot run under an address-space limit";
    }
    constexpr std::uint16_t kSections = 16000;
    FieldWriter w;
    WriteElf64Header(w, {.shoff = 0x40, .shnum = kSections});
    for (std::uint16_t i = 1; i < kSections; ++i) {
        WriteElf64Section(w, 0x40 + i * 64u, {.offset = 0x40u + i, .size = 16});
    }
    const std::string big = scratch.Write("big.elf", w.bytes());
    const std::string small = scratch.Write("small.bin", Noise(4096, 3));
    for (const std::uint64_t mebibytes : {164, 188, 212}) {
        SCOPED_TRACE(mebibytes);
        const std::string out = scratch.File("out.jsonl");
        const ProcessResult run =
            RunKestrelCli({"map", "--json", "-q", "--jobs", "1", big, small}, out, mebibytes << 10);
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 8) << run.exitCode << " " << run.err;
        std::ifstream lines(out);
        const std::string text((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
        const std::vector<json> records = JsonLines(text);
        ASSERT_EQ(records.size(), 2u);
        if (records[0]["status"] != "ok") {
            EXPECT_EQ(records[0]["status"], "read_error");
            EXPECT_EQ(records[0]["error"], "out of memory");
        }
        EXPECT_EQ(records[1]["status"], "ok");
    }
}

// Short of address space for the run itself (its worker threads' stacks), the run ends with a failure and
// one line that says why, never an abort; with room for some of its workers, it goes on with those.
TEST_F(MapCommand, ARunWithoutRoomForItsThreadsFailsWithOneLine) {
    if (!kAddressSpaceLimitsWork) {
        GTEST_SKIP() << "a sanitized build cannot run under an address-space limit";
    }
    const std::string small = scratch.Write("small.bin", Noise(4096, 3));
    for (const std::uint64_t mebibytes : {48, 64, 80, 96, 128}) {
        SCOPED_TRACE(mebibytes);
        const ProcessResult run =
            RunKestrelCli({"map", "--json", "-q", "--jobs", "4", small, small}, "", mebibytes << 10);
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << " " << run.err;
        if (run.exitCode == 1) {
            EXPECT_EQ(run.err.rfind("kestrel-cli: cannot go on: ", 0), 0u) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        } else {
            EXPECT_EQ(JsonLines(run.out).size(), 2u);
        }
    }
}

// One large file named takes every job: its pass is read in pieces on several threads, and the record is
// the one of one job, byte for byte. Random bytes and text across the pieces' boundaries, zeros between.
TEST_F(MapCommand, OneLargeFileOnManyJobsGivesTheRecordOfOne) {
    Bytes bytes((std::size_t{64} << 20) + 12345, 0);
    const Bytes noise = Noise(std::size_t{3} << 20, 5);
    std::copy(noise.begin(), noise.end(), bytes.begin() + (std::ptrdiff_t{7} << 20) + 999);
    const std::string text = "a line of text that repeats, and repeats again\n";
    for (std::size_t at = (std::size_t{40} << 20) - 70001; at < (std::size_t{41} << 20); at += text.size()) {
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::copy(noise.begin(), noise.begin() + 100003, bytes.end() - 100003);
    const std::string file = scratch.Write("large.bin", bytes);
    const ProcessResult one = RunKestrelCli({"--json", "map", "--jobs", "1", file});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    for (const char* jobs : {"3", "8"}) {
        const ProcessResult many = RunKestrelCli({"--json", "map", "--jobs", jobs, file});
        EXPECT_EQ(many.exitCode, 0);
        EXPECT_EQ(many.out, one.out) << jobs << " jobs";
    }
    EXPECT_NE(one.out.find(R"("verdict":"random")"), std::string::npos);
}

}  // namespace
}  // namespace kestrel::testing
