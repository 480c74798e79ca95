/*
 * Drives ParseCliArguments with literal command lines and checks the request it builds, or the
 * exit code and text it leaves when there is none. Parse captures each run in an Outcome, with
 * string streams in place of standard output and standard error, and Joined turns the arguments
 * into the label of a failed check. Tables cover usage errors, accepted forms and a threshold that
 * starts with a dash; the remaining tests cover the image and thread options, help and version.
 */
#include "cli/cli_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"

namespace kestrel {
namespace {

// What one parse left behind: the parser's own result and the text it wrote to each of the two
// streams.
struct Outcome {
    ParsedArguments parsed;
    std::string out;
    std::string err;
};

// Takes the arguments as a user types them after the program's name. The list is taken by value so
// that the name can be put in front, where argv[0] belongs.
Outcome Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrel-cli");
    // These pointers borrow from the strings in args, so args must not change between this loop
    // and the parser's return; that is why the program name is inserted first.
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    ParsedArguments parsed = ParseCliArguments(static_cast<int>(argv.size()), argv.data(), out, err);
    return {std::move(parsed), out.str(), err.str()};
}

// Puts a space after each argument, so an empty one still shows in a label as two spaces in a row.
std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        text += arg + ' ';
    }
    return text;
}

// Each row must yield no request, the usage exit code, nothing on standard output and a single
// line on standard error.
TEST(ParseCliArguments, UsageErrorsGiveCode2AndOneLine) {
    struct Row {
        std::vector<std::string> args;
        std::string mentions;  // a fragment the line must hold
    };
    // Addresses, lengths, chunks and steps are hexadecimal with or without 0x. So "100000000" has
    // nine digits and passes 32 bits, and a chunk of "101" is one more than a length of "100". The
    // length "3200000" is refused while 31FFFFF is accepted in the next test, which pins the limit
    // from both sides. A length of 1 is too short for calc, but in draw the complaint is about the
    // step.
    const Row rows[] = {
        {{}, "subcommand"},
        {{"frob", "f"}, "subcommand"},
        {{"sections"}, "FILE"},
        {{"sections", "f", "extra"}, "extra"},
        {{"calc", "f", "0"}, "LENGTH"},
        {{"--frob", "sections", "f"}, "--frob"},
        {{"calc", "f", "0x", "10"}, "ADDRESS"},
        {{"calc", "f", "0", "12g"}, "LENGTH"},
        {{"calc", "f", "100000000", "10"}, "ADDRESS"},
        {{"calc", "f", "0", "0"}, "LENGTH must not be 0"},
        {{"calc", "f", "0", "1"}, "at least 2"},
        {{"calc", "f", "0", "3200000"}, "0x3200000"},
        {{"draw", "f", "0", "0", "0", "1"}, "LENGTH must not be 0"},
        {{"draw", "f", "0", "100", "0", "1"}, "CHUNK must not be 0"},
        {{"draw", "f", "0", "100", "101", "1"}, "CHUNK must not exceed"},
        {{"draw", "f", "0", "3200000", "10", "1"}, "0x3200000"},
        {{"draw", "f", "0", "100", "10", "100"}, "STEP must be below"},
        {{"draw", "f", "0", "1", "1", "0"}, "STEP must be below"},  // step 0 is 1, not below a length of 1
        {{"draw", "f", "0", "100", "10", "z"}, "STEP"},
        {{"deep", "f", "0", "100", "10", "1", "high"}, "THRESHOLD"},
        {{"deep", "f", "0", "100", "10", "1", "inf"}, "THRESHOLD"},
        {{"deep", "f", "0", "100", "10", "1", "1,5"}, "THRESHOLD"},
        {{"deep", "f", "0", "100", "10", "1", "--", "-.5x"}, "'-.5x'"},
        {{"deep", "f", "0", "100", "101", "1", "7"}, "CHUNK"},
        {{"--png", "o.png", "calc", "f", "0", "10"}, "--png"},
        {{"draw", "f", "0", "100", "10", "1", "--png", ""}, "--png"},
        {{"--threads", "2", "sections", "f"}, "--threads"},
        {{"--threads", "many", "deep", "f", "0", "100", "10", "1", "7"}, "--threads"},
        {{"--threads", "1025", "deep", "f", "0", "100", "10", "1", "7"}, "--threads"},
    };
    for (const Row& row : rows) {
        const Outcome outcome = Parse(row.args);
        const std::string label = Joined(row.args);
        EXPECT_FALSE(outcome.parsed.request.has_value()) << label;
        EXPECT_EQ(outcome.parsed.exitCode, kExitUsage) << label;
        // Counting newlines rather than looking for one also catches a message that spills onto a
        // second line.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << label << outcome.err;
        // With a start position of 0, rfind can match only at the beginning, so this tests for a
        // prefix.
        EXPECT_EQ(outcome.err.rfind("kestrel-cli: ", 0), 0u) << label << outcome.err;
        EXPECT_NE(outcome.err.find(row.mentions), std::string::npos) << label << outcome.err;
        EXPECT_TRUE(outcome.out.empty()) << label;
    }
}

// Compares the request field by field, so that a failure names the field that differs. The threads
// and pngPath fields are not compared here; ImageAndThreadOptionsBelongToTheirCommands checks
// them.
TEST(ParseCliArguments, ReadsEveryFormWithOptionsOnEitherSide) {
    struct Row {
        std::vector<std::string> args;
        CliRequest expected;
    };
    // Builds an expected request. The path is fixed to "f" because every row names that file, and
    // the numbers a command does not take are passed as 0.
    const auto request = [](CliCommand command, LoadMode mode, bool json, std::uint32_t address,
                            std::uint32_t length, std::uint32_t chunk, std::uint32_t step, double threshold) {
        CliRequest r;
        r.command = command;
        r.mode = mode;
        r.json = json;
        r.path = "f";
        r.address = address;
        r.length = length;
        r.chunkSize = chunk;
        r.stepSize = step;
        r.threshold = threshold;
        return r;
    };
    using enum CliCommand;
    // When several mode options are given the last one wins, also inside a bundle: "-bpe" ends as
    // ELF. A step of "0" is stored as 1. The threshold is decimal while the other numbers are
    // hexadecimal, so "10" gives a length of 0x10 and "1.5" stays 1.5. The draw row with 31FFFFF
    // holds the largest values that pass together: the chunk may equal the length, but the step
    // must stay one below it.
    const Row rows[] = {
        {{"sections", "f"}, request(kSections, kLoadAuto, false, 0, 0, 0, 0, 0.0)},
        {{"sections", "f", "--json", "-p"}, request(kSections, kLoadPe, true, 0, 0, 0, 0, 0.0)},
        {{"-p", "-b", "sections", "f"}, request(kSections, kLoadBinary, false, 0, 0, 0, 0, 0.0)},
        {{"-b", "sections", "f", "--elf"}, request(kSections, kLoadElf, false, 0, 0, 0, 0, 0.0)},
        {{"--elf", "sections", "-e", "f", "--binary"},
         request(kSections, kLoadBinary, false, 0, 0, 0, 0, 0.0)},
        {{"-bpe", "sections", "f"}, request(kSections, kLoadElf, false, 0, 0, 0, 0, 0.0)},
        {{"calc", "f", "0x401000", "200"}, request(kCalc, kLoadAuto, false, 0x401000, 0x200, 0, 0, 0.0)},
        {{"calc", "f", "0", "2", "--json"}, request(kCalc, kLoadAuto, true, 0, 2, 0, 0, 0.0)},
        {{"draw", "f", "1000", "0x2000", "10", "0"},
         request(kDraw, kLoadAuto, false, 0x1000, 0x2000, 0x10, 1, 0.0)},
        {{"draw", "f", "0", "31FFFFF", "31FFFFF", "31FFFFE"},
         request(kDraw, kLoadAuto, false, 0, 0x31FFFFF, 0x31FFFFF, 0x31FFFFE, 0.0)},
        {{"deep", "f", "0", "10", "4", "4", "1.5"}, request(kDeep, kLoadAuto, false, 0, 0x10, 4, 4, 1.5)},
        {{"deep", "f", "0", "10", "4", "4", "-1.5"}, request(kDeep, kLoadAuto, false, 0, 0x10, 4, 4, -1.5)},
        {{"deep", "f", "0", "10", "4", "4", "-.25"}, request(kDeep, kLoadAuto, false, 0, 0x10, 4, 4, -0.25)},
        {{"deep", "f", "0", "10", "4", "4", "0"}, request(kDeep, kLoadAuto, false, 0, 0x10, 4, 4, 0.0)},
        {{"--threads", "2", "deep", "--json=", "f", "0", "10", "4", "4", "-.25"},
         request(kDeep, kLoadAuto, true, 0, 0x10, 4, 4, -0.25)},
        {{"deep", "f", "0", "10", "4", "--json", "4", "-b", "-.25"},
         request(kDeep, kLoadBinary, true, 0, 0x10, 4, 4, -0.25)},
        {{"-e", "deep", "f", "0", "10", "1", "0", "8", "--json"},
         request(kDeep, kLoadElf, true, 0, 0x10, 1, 1, 8.0)},
    };
    for (const Row& row : rows) {
        const Outcome outcome = Parse(row.args);
        const std::string label = Joined(row.args);
        // Stops the test here if there is no request, since the next line dereferences it.
        ASSERT_TRUE(outcome.parsed.request.has_value()) << label << outcome.err;
        const CliRequest& got = *outcome.parsed.request;
        EXPECT_EQ(got.command, row.expected.command) << label;
        EXPECT_EQ(got.mode, row.expected.mode) << label;
        EXPECT_EQ(got.json, row.expected.json) << label;
        EXPECT_EQ(got.path, row.expected.path) << label;
        EXPECT_EQ(got.address, row.expected.address) << label;
        EXPECT_EQ(got.length, row.expected.length) << label;
        EXPECT_EQ(got.chunkSize, row.expected.chunkSize) << label;
        EXPECT_EQ(got.stepSize, row.expected.stepSize) << label;
        // Exact comparison works because the thresholds in the table, such as 1.5 and -0.25, have
        // exact binary values.
        EXPECT_EQ(got.threshold, row.expected.threshold) << label;
        EXPECT_TRUE(outcome.err.empty()) << label << outcome.err;
    }
}

// Only deep's THRESHOLD may be written "-.5": a file named so is opened under its own name or not at all.
TEST(ParseCliArguments, OnlyTheThresholdIsReadAsANumber) {
    struct Row {
        std::vector<std::string> args;
        std::string path;  // empty: a usage error
        double threshold;
    };
    // The same word "-.5" changes meaning with its place. As a file name it needs "--" before it,
    // otherwise the line is a usage error; as the last argument of deep it is the number -0.5. The
    // fourth row has it in both roles, and the fifth drops the "--" and must fail.
    const Row rows[] = {
        {{"-b", "sections", "-.5"}, "", 0.0},
        {{"-b", "sections", "--", "-.5"}, "-.5", 0.0},
        {{"calc", "-.5", "0", "10"}, "", 0.0},
        {{"deep", "--", "-.5", "0", "10", "4", "4", "-.5"}, "-.5", -0.5},
        {{"deep", "-.5", "0", "10", "4", "4", "-.5"}, "", 0.0},
    };
    for (const Row& row : rows) {
        const Outcome outcome = Parse(row.args);
        const std::string label = Joined(row.args);
        // A refused row has no request to look into, so it is checked by exit code and line count,
        // and the loop moves on before the dereference below.
        if (row.path.empty()) {
            EXPECT_EQ(outcome.parsed.exitCode, kExitUsage) << label;
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << label << outcome.err;
            continue;
        }
        ASSERT_TRUE(outcome.parsed.request.has_value()) << label << outcome.err;
        EXPECT_EQ(outcome.parsed.request->path, row.path) << label;
        EXPECT_EQ(outcome.parsed.request->threshold, row.threshold) << label;
    }
}

// Checks that --png before draw and --threads after deep reach the request. Their refusal with
// other commands is covered by the usage-error rows.
TEST(ParseCliArguments, ImageAndThreadOptionsBelongToTheirCommands) {
    const Outcome draw = Parse({"--png", "out.png", "draw", "f", "0", "100", "10", "1"});
    ASSERT_TRUE(draw.parsed.request.has_value()) << draw.err;
    EXPECT_EQ(draw.parsed.request->pngPath, "out.png");

    const Outcome deep = Parse({"deep", "f", "0", "100", "10", "1", "7", "--threads", "3"});
    ASSERT_TRUE(deep.parsed.request.has_value()) << deep.err;
    EXPECT_EQ(deep.parsed.request->threads, 3u);

    const Outcome allCores = Parse({"deep", "f", "0", "100", "10", "1", "7"});
    ASSERT_TRUE(allCores.parsed.request.has_value()) << allCores.err;
    // Without --threads the field holds 0, so 0 means that no count was asked for.
    EXPECT_EQ(allCores.parsed.request->threads, 0u);
    EXPECT_TRUE(allCores.parsed.request->pngPath.empty());
}

// Help yields no request, as an error does; the exit code and the stream used tell the two apart.
TEST(ParseCliArguments, HelpGoesToStandardOutputWithCode0) {
    const Outcome help = Parse({"--help"});
    EXPECT_FALSE(help.parsed.request.has_value());
    EXPECT_EQ(help.parsed.exitCode, kExitOk);
    EXPECT_TRUE(help.err.empty());
    // Only these fragments are searched for, so the wording and layout around them can change
    // without breaking the test.
    for (const char* form :
         {"sections FILE", "calc FILE ADDRESS LENGTH", "draw FILE ADDRESS LENGTH CHUNK STEP",
          "deep FILE ADDRESS LENGTH CHUNK STEP THRESHOLD", "--png OUT.png", "--threads N"}) {
        EXPECT_NE(help.out.find(form), std::string::npos) << form;
    }
}

// --version wins over everything else on the line, as --help does, wherever it stands: the build's version
// on standard output, nothing run.
TEST(ParseCliArguments, VersionIsTheBuildsWhereverItStands) {
    // Some of these lines would not run by themselves: map has no file in the second, and the last
    // has options but no subcommand. Version must be answered before such complaints.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"},
                                               {"map", "--version"},
                                               {"--version", "sections", "f"},
                                               {"--json", "--version", "-r"}}) {
        const Outcome version = Parse(args);
        EXPECT_FALSE(version.parsed.request.has_value()) << Joined(args);
        EXPECT_EQ(version.parsed.exitCode, kExitOk) << Joined(args);
        // The version macro must expand to a string literal, because it is joined to its
        // neighbours at compile time.
        EXPECT_EQ(version.out, "kestrel-cli " KESTREL_PROJECT_VERSION "\n") << Joined(args);
        EXPECT_TRUE(version.err.empty()) << version.err;
    }
}

}  // namespace
}  // namespace kestrel
