/*
 * Turns the command line into a CliRequest, or into an exit code with no request after help,
 * version or a usage error. The arguments first pass through a rewriting step that lets a negative
 * THRESHOLD reach the parser, then CLI11 stores them as plain text. A second stage turns that text
 * into numbers, rejects options that don't fit the chosen command, and reports each problem by
 * throwing UsageError, caught at the end of the parse function. Options are bound by reference to
 * local variables, so those must outlive the parse call.
 */
#include "cli/cli_arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cli/diagnostic.h"
#include "cli/exit_codes.h"
#include "cli/map_arguments.h"
#include "cli/number_arguments.h"
#include "cli/report_arguments.h"
#include "core/version.h"
#include "frontend/block_arguments.h"

namespace kestrel {
namespace {

constexpr const char* kProgram = "kestrel-cli";

// A usage error: the one line reported on stderr.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The text of the command's positional arguments, in order.
struct CommandLine {
    // Owned by the parent CLI::App, so the pointer is valid only while that parent lives.
    CLI::App* app = nullptr;
    CliCommand command = CliCommand::kSections;
    std::vector<std::string> values;  // FILE, then the numbers
};

// Fills line in place: CLI11 keeps references to its strings.
void AddCommand(CLI::App& parent, CommandLine& line, const char* name, const char* description,
                CliCommand command, std::initializer_list<const char*> numbers) {
    line.app = parent.add_subcommand(name, description);
    line.command = command;
    // Sized before any option is bound: growing the vector afterwards could move the strings and
    // leave CLI11 with dangling references. For calc this gives 1 + 2 = 3 entries.
    line.values.resize(1 + numbers.size());
    line.app->add_option("FILE", line.values[0], "the file to read")->required()->type_name("");
    std::size_t index = 1;
    for (const char* number : numbers) {
        // Changes only the help text. Every value is stored as a string here, and FillBlock does
        // the numeric checks.
        const bool decimal = std::string_view(number) == "THRESHOLD";
        line.app
            ->add_option(number, line.values[index++],
                         decimal ? "lowest entropy reported, a decimal number" : "hexadecimal, 32 bits")
            ->required()
            ->type_name("");
    }
}

// `what` names the argument in the message, so a CHUNK of "zz" is reported as "CHUNK: 'zz' is not
// a hexadecimal number of at most 32 bits".
std::uint32_t HexValue(const std::string& text, const char* what) {
    const auto value = ParseHexArgument(text);
    if (!value) {
        throw UsageError(std::string(what) + ": '" + text +
                         "' is not a hexadecimal number of at most 32 bits");
    }
    return *value;
}

// Turns a checker's optional message into the exception, so the checkers need not know UsageError,
// which is private to this file; an empty optional means no problem.
void Check(const std::optional<std::string>& problem) {
    if (problem) {
        throw UsageError(*problem);
    }
}

// Expects `values` in the order AddCommand declared them, and request.command already set, since
// the command decides how many entries exist. Arguments are converted left to right, so with
// several bad ones the first is reported.
void FillBlock(CliRequest& request, const std::vector<std::string>& values) {
    request.path = values[0];
    request.address = HexValue(values[1], "ADDRESS");
    request.length = HexValue(values[2], "LENGTH");
    // calc has only three values, so it must return before values[3] is read.
    if (request.command == CliCommand::kCalc) {
        Check(CheckMeasureArguments(request.length));
        return;
    }
    request.chunkSize = HexValue(values[3], "CHUNK");
    // As the dialog does: a step of 0 would never advance.
    request.stepSize = std::max<std::uint32_t>(HexValue(values[4], "STEP"), 1);
    // Only deep declares a sixth value; for draw, values[5] would be out of range.
    if (request.command == CliCommand::kDeep) {
        const auto threshold = ParseThresholdArgument(values[5]);
        if (!threshold) {
            throw UsageError("THRESHOLD: '" + values[5] + "' is not a finite decimal number");
        }
        request.threshold = *threshold;
    }
    // Runs after the step is raised to at least 1, so the check sees the step that will be used,
    // not the 0 that was typed.
    Check(CheckBlockArguments(request.length, request.chunkSize, request.stepSize));
}

// The position of THRESHOLD among deep's arguments: after FILE, ADDRESS, LENGTH, CHUNK and STEP.
constexpr int kThresholdPosition = 5;

// What CLI11 makes of an argument, as far as finding THRESHOLD needs: a long or short option (and whether it
// takes the next argument as its value), the end of the options, or a positional argument ("-" alone, and a
// '-' before a digit, are positional).
enum class ArgumentKind { kOption, kOptionWithValue, kOptionsEnd, kPositional };

// "-", "-5" and an empty argument are positional, while "-.5" counts as an option because '.' is
// not a digit; the caller deals with that case. "--png=x.png" is a plain option, as its value is
// in the same argument.
ArgumentKind KindOf(std::string_view arg) {
    if (arg == "--") {
        return ArgumentKind::kOptionsEnd;
    }
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
        return ArgumentKind::kPositional;
    }
    // Must name every option that takes its value from the next argument. With one left out, that
    // value would be counted as positional and THRESHOLD would be looked for one place too early.
    return arg == "--png" || arg == "--threads" || IsMapOptionWithValue(arg) || IsReportOptionWithValue(arg)
               ? ArgumentKind::kOptionWithValue
               : ArgumentKind::kOption;
}

// CLI11 takes an argument such as "-.5" for an unknown short option; written "-0.5" it is the same number
// and reaches THRESHOLD. Only deep's THRESHOLD is rewritten, never a file name or another value; arguments
// after "--" are left as they are.
std::vector<std::string> ArgumentsForParser(int argc, const char* const* argv) {
    // Example: in "deep f 0 1000 100 10 -.5" the word deep moves position from -1 to 0, and f to
    // 10 move it to 5, so "-.5" is met at kThresholdPosition and becomes "-0.5".
    std::vector<std::string> args;
    bool optionsEnded = false;
    bool deep = false;
    int position = -1;  // among the command's positional arguments; -1 before the command word
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const ArgumentKind kind = optionsEnded ? ArgumentKind::kPositional : KindOf(arg);
        const bool thresholdLike = arg.starts_with("-.") && ParseThresholdArgument(arg).has_value();
        if (kind == ArgumentKind::kOptionsEnd) {
            optionsEnded = true;
        } else if (kind == ArgumentKind::kOptionWithValue && i + 1 < argc) {
            // The option's value is copied unexamined and not counted. An option standing last has
            // no value to take and is passed on for CLI11 to judge.
            args.push_back(std::move(arg));
            arg = argv[++i];
        } else if (kind == ArgumentKind::kPositional || thresholdLike) {
            // The first positional argument is the command word; a later "deep", such as a file
            // name, leaves the flag alone.
            if (position < 0) {
                deep = arg == "deep";
            }
            if (!optionsEnded && deep && position == kThresholdPosition && thresholdLike) {
                // Inserts after the minus sign, so "-.5" becomes "-0.5", which KindOf also treats
                // as positional.
                arg.insert(1, "0");
            }
            ++position;
        }
        args.push_back(std::move(arg));
    }
    // CLI11 parses a reversed vector.
    std::reverse(args.begin(), args.end());
    return args;
}

}  // namespace

ParsedArguments ParseCliArguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("Measures the Shannon entropy of PE images, 32-bit ELF files and raw bytes.", kProgram);
    // Set before the subcommands are added, because they inherit this setting when they are
    // created.
    app.fallthrough();  // options may follow the command word
    // Exactly one command word is required; the search for the chosen command below depends on it.
    app.require_subcommand(1);
    app.footer(
        "Forms:\n"
        "  kestrel-cli [-b|-p|-e] [--json] sections FILE\n"
        "  kestrel-cli [-b|-p|-e] [--json] calc FILE ADDRESS LENGTH\n"
        "  kestrel-cli [-b|-p|-e] [--json] [--png OUT.png] draw FILE ADDRESS LENGTH CHUNK STEP\n"
        "  kestrel-cli [-b|-p|-e] [--json] [--threads N] deep FILE ADDRESS LENGTH CHUNK STEP THRESHOLD\n"
        "  kestrel-cli [--json|--csv] [-r] [--follow] [--jobs N] [-q] map PATH...\n"
        "  kestrel-cli [--window N] [--points N] report FILE... -o OUT.html\n"
        "  kestrel-cli [--json] [-o OUT.html] [--align offset|regions] [--window N] [--points N] diff A B\n"
        "ADDRESS, LENGTH, CHUNK and STEP are hexadecimal, with or without 0x; THRESHOLD is decimal.\n"
        "A STEP of 0 is taken as 1. Options may stand before or after the command word; of several\n"
        "modes the last wins. Exit codes: 0 done, 1 the block could not be read or the output not\n"
        "written, 2 usage error, 8 the file did not load (map, report, diff: a FILE, or a folder map\n"
        "walks, could not be opened or read; the others are still mapped; paths map skips are no\n"
        "failure).");

    // The version text comes from the CallForVersion handler below, not from CLI11.
    app.set_version_flag("--version", std::string(), "print kestrel-cli's version and exit");
    CLI::Option* binary = app.add_flag("-b,--binary")->description("read the file as raw bytes");
    CLI::Option* pe = app.add_flag("-p,--pe")->description("read the file as a PE image");
    CLI::Option* elf = app.add_flag("-e,--elf")->description("read the file as a 32-bit ELF file");
    bool json = false;
    app.add_flag("--json", json, "print one JSON object");
    std::string pngPath;
    CLI::Option* png =
        app.add_option("--png", pngPath, "draw: also write the graph to OUT.png")->option_text("OUT.png");
    // Kept as text, so the range check waits until the command is known: "--threads x" with calc
    // is reported as applying to deep only.
    std::string threadsText;
    CLI::Option* threads =
        app.add_option("--threads", threadsText, "deep: threads to scan with (default 0, all cores)")
            ->option_text("N");

    // The options write into these strings during parse, so the array must stay in place until the
    // values have been read.
    CommandLine commands[4];
    AddCommand(app, commands[0], "sections", "list the sections with their entropy", CliCommand::kSections,
               {});
    AddCommand(app, commands[1], "calc", "entropy of one block", CliCommand::kCalc, {"ADDRESS", "LENGTH"});
    AddCommand(app, commands[2], "draw", "entropy graph of a block, 600 columns", CliCommand::kDraw,
               {"ADDRESS", "LENGTH", "CHUNK", "STEP"});
    AddCommand(app, commands[3], "deep", "the deep scan: the most random window at each step",
               CliCommand::kDeep, {"ADDRESS", "LENGTH", "CHUNK", "STEP", "THRESHOLD"});

    std::vector<std::string> mapPaths;
    CLI::App* map = app.add_subcommand(
        "map", "the regions of ELF, PE, COFF and Mach-O files (thin and fat) with their entropy");
    map->add_option("PATH", mapPaths, "the files to map, and with -r the folders")->required()->type_name("");
    MapArguments mapArguments;
    AddMapArguments(app, mapArguments);
    ReportArguments reports;
    AddReportArguments(app, reports);

    try {
        std::vector<std::string> args = ArgumentsForParser(argc, argv);
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        // Help and version requests derive from ParseError in CLI11, so their handlers must come
        // first; otherwise both would end as usage errors.
        out << app.help();
        return {std::nullopt, kExitOk};
    } catch (const CLI::CallForVersion&) {
        out << VersionLine(kProgram);
        return {std::nullopt, kExitOk};
    } catch (const CLI::ParseError& error) {
        WriteDiagnostic(err, std::string(error.what()) + " (see --help)");
        return {std::nullopt, kExitUsage};
    }

    try {
        CliRequest request;
        // parse_order lists the options as they were given, so each mode overwrites the one
        // before: "-p -b" ends as kLoadBinary.
        for (const CLI::Option* option : app.parse_order()) {
            if (option == binary) {
                request.mode = kLoadBinary;
            } else if (option == pe) {
                request.mode = kLoadPe;
            } else if (option == elf) {
                request.mode = kLoadElf;
            }
        }
        request.json = json;
        Check(FillMapRequest(mapArguments, map->parsed(), request));
        Check(FillReportRequest(reports, request));
        if (map->parsed()) {
            if (request.mode != kLoadAuto) {
                throw UsageError("-b, -p and -e do not apply to map: it reads the format from the file");
            }
            request.command = CliCommand::kMap;
            request.paths = mapPaths;
        }
        if (!request.paths.empty()) {  // map, report or diff
            // Repeated here because this branch returns before the per-command checks further
            // down.
            if (png->count() > 0 || threads->count() > 0) {
                throw UsageError(png->count() > 0 ? "--png applies to draw only"
                                                  : "--threads applies to deep only");
            }
            return {request, kExitOk};
        }
        // Stays null only if none of the four commands was parsed. The dereference below relies on
        // one command being required and on the path-based commands having returned already.
        const CommandLine* chosen = nullptr;
        for (const CommandLine& line : commands) {
            if (line.app->parsed()) {
                chosen = &line;
            }
        }
        request.command = chosen->command;
        if (png->count() > 0) {
            if (request.command != CliCommand::kDraw) {
                throw UsageError("--png applies to draw only");
            }
            // count() tells an option given with an empty name from one not given at all, which
            // the string alone can't.
            if (pngPath.empty()) {
                throw UsageError("--png needs a file name");
            }
            request.pngPath = pngPath;
        }
        if (threads->count() > 0) {
            if (request.command != CliCommand::kDeep) {
                throw UsageError("--threads applies to deep only");
            }
            const auto count = ParseThreadCountArgument(threadsText);
            if (!count) {
                throw UsageError("--threads: '" + threadsText + "' is not a number from 0 to " +
                                 std::to_string(kMaxThreadCount));
            }
            request.threads = *count;
        }
        if (request.command == CliCommand::kSections) {
            request.path = chosen->values[0];
        } else {
            // Needs request.command, set above, to know which values to read.
            FillBlock(request, chosen->values);
        }
        return {request, kExitOk};
    } catch (const UsageError& error) {
        WriteDiagnostic(err, error.what());
        return {std::nullopt, kExitUsage};
    }
}

}  // namespace kestrel
