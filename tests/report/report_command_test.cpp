// kestrel-cli report and diff as a user runs them: on a compiled program and its packed-looking variant,
// on files that fail, and with arguments that are wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/cli/cli_process.h"
#include "tests/report/packed_program.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;

// Runs the command line tool as a separate process and checks its exit code, its two output
// streams and the pages it writes. Before each test the fixture compiles the program and makes a
// copy with random bytes in .text, so the place of the one real difference is known independently
// of the tool. JSON is read from standard output, or by PageData from the data block of a page, up
// to the first closing script tag after it. Later steps of a test may reuse a page that an earlier
// one wrote.
json PageData(const std::string& path) {
    const std::string page = ReadText(path);
    const std::string open = "<script type=\"application/json\" id=\"kestrel-data\">";
    const std::size_t start = page.find(open);
    if (start == std::string::npos) {
        ADD_FAILURE() << "no data block in " << path;
        return json();
    }
    const std::size_t end = page.find("</script>", start);
    return json::parse(page.substr(start + open.size(), end - start - open.size()));
}

// GoogleTest builds a new fixture for each test, so no test sees another's pages or programs.
class ReportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = MakePackedProgram(dir_);
        // A fatal failure in SetUp keeps the test body from running, so a missing compiler shows
        // up as its own message and not as a string of odd diffs.
        ASSERT_TRUE(program_.error.empty()) << program_.error;
    }
    // Overlap of two half-open ranges. With .text at 0x1000 and 0x200 long, a region that starts
    // at 0x1200 or ends at 0x1000 does not touch it. An empty region strictly inside, say at
    // 0x1100, does pass, so callers must rule out size 0 themselves.
    bool TouchesText(const json& side) const {
        const std::uint64_t offset = side["offset"];
        const std::uint64_t size = side["size"];
        return offset < program_.textOffset + program_.textSize && program_.textOffset < offset + size;
    }

    TempDir dir_;
    PackedProgram program_;
};

TEST_F(ReportCommand, DiffFindsThePackedSectionAndOnlyWhatHoldsIt) {
    const ProcessResult run = RunKestrelCli({"diff", "--json", program_.plain, program_.packed});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json diff = json::parse(run.out);
    EXPECT_EQ(diff["summary"]["only_a"], 0);
    EXPECT_EQ(diff["summary"]["only_b"], 0);
    // The checks on .text sit inside an if, so they would pass unseen if no entry matched. The
    // count proves that they ran, and ran once.
    int texts = 0;
    for (const json& entry : diff["regions"]) {
        // Fatal, because the lines below read fields of both sides and a null side has none.
        ASSERT_FALSE(entry["a"].is_null());
        ASSERT_FALSE(entry["b"].is_null());
        // The random bytes overwrite .text in place, so no region may move or change size.
        EXPECT_EQ(entry["a"]["offset"], entry["b"]["offset"]);
        EXPECT_EQ(entry["size_change"], 0);
        // Any region that overlaps .text has to change, such as the segment that holds it; an
        // empty one holds no bytes that could differ.
        const bool touches = TouchesText(entry["a"]) && entry["a"]["size"] != 0;
        EXPECT_EQ(entry["change"], touches ? "changed" : "same") << entry.dump();
        if (entry["kind"] == "section" && entry["name"] == ".text") {
            ++texts;
            EXPECT_EQ(entry["a"]["offset"], program_.textOffset);
            EXPECT_EQ(entry["a"]["size"], program_.textSize);
            EXPECT_GT(entry["entropy_change"].get<double>(), 1.0);
            // Random bytes read below 8 bits when there are few of them: 256 average about 7.18,
            // so the bound leaves room for a short .text.
            EXPECT_GT(entry["b"]["entropy"].get<double>(), 6.5);
            // The map's verdicts come along: code before; after, random bytes too few to be judged random
            // (the sample's .text is a few hundred bytes).
            EXPECT_EQ(entry["a"]["verdict"], "code");
            EXPECT_EQ(entry["b"]["verdict"], "data");
            EXPECT_EQ(entry["verdict_change"], true);
        }
    }
    EXPECT_EQ(texts, 1);

    // The same for a person: .text's line says it changed; the unchanged regions are not listed.
    const ProcessResult text = RunKestrelCli({"diff", program_.plain, program_.packed});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The newline ties the match to the start of a line and the tabs to whole fields, so a longer
    // section name cannot match.
    EXPECT_NE(text.out.find("\nchanged\tsection\t.text\t"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("\nsame\t"), std::string::npos);
}

TEST_F(ReportCommand, ReportAndDiffWriteTheirPagesWithEveryRecordAndCurve) {
    const std::string page = dir_.File("report.html");
    const ProcessResult report = RunKestrelCli({"report", program_.plain, program_.packed, "-o", page});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    EXPECT_EQ(report.out, "");
    const json data = PageData(page);
    ASSERT_EQ(data["files"].size(), 2u);
    const ProcessResult map = RunKestrelCli({"map", "--json", program_.plain});
    const json mapped = json::parse(map.out);
    for (const json& record : data["files"]) {
        EXPECT_EQ(record["status"], "ok");
        // The plain program's map serves for both records, since the packed copy keeps the same
        // section table.
        EXPECT_EQ(record["slices"][0]["regions"].size(), mapped["slices"][0]["regions"].size());
        const json& curve = record["curve"];
        EXPECT_EQ(curve["window"], 256);
        EXPECT_GT(curve["mean"].size(), 100u);
        EXPECT_LE(curve["mean"].size(), 2048u);
        // The last point ends at the file's size, so the curve leaves no tail out.
        EXPECT_EQ(curve["end"].back(), record["size"]);
    }
    // One pass maps and measures: the page's record is the map's, curve aside.
    json first = data["files"][0];
    // Works on a copy, so that the page's data stays whole while the rest is compared field by
    // field.
    first.erase("curve");
    EXPECT_EQ(first, mapped);

    const std::string diffPage = dir_.File("diff.html");
    // A window of 64 and a cap of 500 points differ from the 256 and 2048 checked above, so the
    // second file's curve shows that the options took effect.
    const ProcessResult diff = RunKestrelCli({"diff", "--align", "regions", "--window", "64", "--points",
                                              "500", program_.plain, program_.packed, "-o", diffPage});
    ASSERT_EQ(diff.exitCode, 0) << diff.err;
    const json diffData = PageData(diffPage);
    EXPECT_EQ(diffData["kind"], "diff");
    EXPECT_EQ(diffData["diff"]["align"], "regions");
    EXPECT_FALSE(diffData["diff"]["anchors"].empty());
    EXPECT_EQ(diffData["files"][1]["curve"]["window"], 64);
    EXPECT_LE(diffData["files"][1]["curve"]["mean"].size(), 500u);
}

TEST_F(ReportCommand, AFileThatFailsKeepsItsPlaceAndTheExitCodeSaysSo) {
    const std::string page = dir_.File("report.html");
    // The missing file comes first, to show that the one after it is still read and that the page
    // is written despite the exit code.
    const ProcessResult run = RunKestrelCli({"report", dir_.File("missing"), program_.plain, "-o", page});
    EXPECT_EQ(run.exitCode, 8);
    EXPECT_NE(run.err.find("missing: open_error"), std::string::npos) << run.err;
    const json data = PageData(page);
    ASSERT_EQ(data["files"].size(), 2u);
    EXPECT_EQ(data["files"][0]["status"], "open_error");
    EXPECT_FALSE(data["files"][0].contains("curve"));
    EXPECT_EQ(data["files"][1]["status"], "ok");

    // A directory stands in for b and cannot be read as a file. The diff is still printed, with
    // a's regions as only_a. The flag also works ahead of the command's name.
    const ProcessResult diff = RunKestrelCli({"--json", "diff", program_.plain, dir_.path().string()});
    EXPECT_EQ(diff.exitCode, 8);
    EXPECT_EQ(json::parse(diff.out)["summary"]["only_a"].get<int>() > 0, true);

    const ProcessResult unwritable =
        RunKestrelCli({"report", program_.plain, "-o", dir_.File("no/such/dir.html")});
    // Failing to write the output gives 1, distinct from the 8 for an input that failed.
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);

    // A write that fails part of the way (here at a file-size limit, as on a full disk) leaves the old page.
    std::ofstream(page) << "the old page";
    // The limit is 65,536 bytes, and the page's scripts and styles alone take about 105 KB, so the
    // write must break off midway.
    const ProcessResult full = RunKestrelCli({"report", program_.plain, "-o", page}, "", 0, 64 * 1024);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("cannot write"), std::string::npos) << full.err;
    // The whole old text must survive: a tool that truncated the page before writing would leave
    // it cut or mixed.
    EXPECT_EQ(ReadText(page), "the old page");
}

TEST_F(ReportCommand, WrongArgumentsAreOneUsageLine) {
    const std::string page = dir_.File("x.html");
    // The input files named here exist, so a refusal can come only from the arguments. 0x100 would
    // be 256, a valid window, if hexadecimal were accepted.
    const std::vector<std::vector<std::string>> wrong = {
        {"report", program_.plain},                        // no page to write
        {"report", "--json", program_.plain, "-o", page},  // JSON is diff's
        {"report", "--align", "regions", program_.plain, "-o", page},
        {"diff", program_.plain},  // one file
        {"diff", program_.plain, program_.plain, program_.plain},
        {"diff", "--align", "sideways", program_.plain, program_.plain},
        {"diff", "--window", "8", program_.plain, program_.plain},
        {"diff", "--window", "0x100", program_.plain, program_.plain},
        {"diff", "--points", "100001", program_.plain, program_.plain},
        {"diff", "-b", program_.plain, program_.plain},
        {"diff", "--png", page, program_.plain, program_.plain},
        {"sections", "-o", page, program_.plain},
        {"map", "--window", "256", program_.plain},
    };
    for (const std::vector<std::string>& args : wrong) {
        const ProcessResult run = RunKestrelCli(args);
        // Spells out the arguments, so that a failure in the loop names the command line it came
        // from.
        std::ostringstream shown;
        for (const std::string& arg : args) {
            shown << arg << ' ';
        }
        EXPECT_EQ(run.exitCode, 2) << shown.str();
        // Counting newlines holds the message to one line, whichever argument was wrong.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown.str() << run.err;
        EXPECT_EQ(run.out, "") << shown.str();
    }
    // Checked after the loop, as several of the refused commands name this path: arguments must be
    // judged before any output is opened.
    EXPECT_FALSE(std::filesystem::exists(page));
}

}  // namespace
}  // namespace kestrel::testing
