/*
 * Runs the command-line parser on small argument lists and compares the path, load mode,
 * diagnostics and final argv order with what is expected. Most tests go through Parse, which
 * builds a fresh argv and resets the parser; the last one calls NextOption directly to see each
 * return value. The parser's state and g_loadMode are global, so each run has to be reset and its
 * results copied out before the next.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kestrel {
namespace {

struct Parsed {
    bool hasPath;
    std::string path;
    LoadMode mode;
    std::string diagnostics;
    std::vector<std::string> reordered;
};

// Takes args by value because argv needs writable strings that live through the whole parse.
Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrel");
    std::vector<char*> argv;
    // Pointers are collected only after the program name is inserted, since the insertion can move
    // the strings.
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // Without this, a parse would start from the state the previous one left.
    ResetOptionParser();
    std::ostringstream err;
    std::string path;
    const bool hasPath = ParseCommandLine(static_cast<int>(args.size()), argv.data(), path, err);
    std::vector<std::string> reordered;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Read through argv, not args: the parser reorders the pointers, while the strings in args
        // keep their first order.
        reordered.emplace_back(argv[i]);
    }
    return {hasPath, path, g_loadMode, err.str(), reordered};
}

TEST(ParseCommandLine, ModesAndPaths) {
    struct Row {
        std::vector<std::string> args;
        bool hasPath;
        std::string path;
        LoadMode mode;
    };
    // Long names may be shortened, so --p selects PE, while a single dash starts a group of
    // letters: -bpe is b, then p, then e. A lone dash counts as a path, and after -- even -b does.
    const Row rows[] = {
        {{}, false, "", kLoadAuto},
        {{"-e"}, false, "", kLoadElf},
        {{"x"}, true, "x", kLoadAuto},
        {{"x", "-b"}, true, "x", kLoadBinary},  // options after the path still count
        {{"-p", "-b", "x"}, true, "x", kLoadBinary},
        {{"-bpe", "x"}, true, "x", kLoadElf},  // the last of a group wins
        {{"--pe", "x"}, true, "x", kLoadPe},
        {{"--p", "x"}, true, "x", kLoadPe},
        {{"--pe=anything", "x"}, true, "x", kLoadPe},
        {{"--bin", "x"}, true, "x", kLoadBinary},
        {{"--e", "x"}, true, "x", kLoadElf},
        {{"--elf", "y"}, true, "y", kLoadElf},  // the next argument is never taken as a value
        {{"--", "-b"}, true, "-b", kLoadAuto},
        {{"--"}, false, "", kLoadAuto},
        {{"a", "b"}, true, "a", kLoadAuto},
        {{"-"}, true, "-", kLoadAuto},
        {{"a", "-p", "b", "-e", "c"}, true, "a", kLoadElf},
    };
    for (const Row& row : rows) {
        const Parsed parsed = Parse(row.args);
        SCOPED_TRACE(testing::PrintToString(row.args));
        EXPECT_EQ(parsed.hasPath, row.hasPath);
        EXPECT_EQ(parsed.path, row.path);
        EXPECT_EQ(parsed.mode, row.mode);
        EXPECT_EQ(parsed.diagnostics, "");
    }
}

TEST(ParseCommandLine, Diagnostics) {
    struct Row {
        std::vector<std::string> args;
        std::string diagnostics;
        std::string path;
    };
    // Letters of a group are judged one at a time, so -bxq accepts b and reports x and q on
    // separate lines. The path is still found after each error.
    const Row rows[] = {
        {{"-x", "y"}, "kestrel: illegal option -- x\n", "y"},
        {{"--size", "y"}, "kestrel: unrecognized option `--size'\n", "y"},
        {{"--size=3", "y"}, "kestrel: unrecognized option `--size=3'\n", "y"},
        {{"--=pe", "y"}, "kestrel: option `--=pe' is ambiguous\n", "y"},
        {{"-bxq", "y"}, "kestrel: illegal option -- x\nkestrel: illegal option -- q\n", "y"},
    };
    for (const Row& row : rows) {
        const Parsed parsed = Parse(row.args);
        SCOPED_TRACE(testing::PrintToString(row.args));
        EXPECT_EQ(parsed.diagnostics, row.diagnostics);
        EXPECT_EQ(parsed.path, row.path);
    }
    // The b before the bad letter stays in force.
    EXPECT_EQ(Parse({"-bx", "y"}).mode, kLoadBinary);  // errors change nothing
    EXPECT_EQ(Parse({"-x", "y"}).mode, kLoadAuto);
}

TEST(NextOption, PermutesNonOptionsBehindOptions) {
    // Options and the -- marker move to the front, and a, b and c keep their order behind them.
    // The -b after the marker is an ordinary argument, so the mode stays the one -e set.
    const Parsed parsed = Parse({"a", "-p", "b", "c", "-e", "--", "-b", "d"});
    EXPECT_EQ(parsed.reordered, (std::vector<std::string>{"-p", "-e", "--", "a", "b", "c", "-b", "d"}));
    EXPECT_EQ(parsed.path, "a");
    EXPECT_EQ(parsed.mode, kLoadElf);
}

TEST(NextOption, ReturnsEachOptionThenMinusOne) {
    std::string a0 = "k", a1 = "-bz", a2 = "f", a3 = "--elf";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    ResetOptionParser();
    std::ostringstream err;
    // The group -bz gives b, then 0 for the rejected z; --elf is then found behind f and returned
    // as its letter e. Only -1 means the end, so a caller must not stop at 0.
    EXPECT_EQ(NextOption(4, argv, err), 'b');
    EXPECT_EQ(NextOption(4, argv, err), 0);
    EXPECT_EQ(NextOption(4, argv, err), 'e');
    EXPECT_EQ(NextOption(4, argv, err), -1);
    // With --elf moved ahead of it, f is now the first argument that is not an option.
    EXPECT_EQ(OptionIndex(), 3);
    EXPECT_EQ(std::string(argv[3]), "f");
    EXPECT_EQ(err.str(), "k: illegal option -- z\n");
}

}  // namespace
}  // namespace kestrel
