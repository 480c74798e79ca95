/*
 * Declares the report and diff subcommands with the options they share, and turns what was parsed
 * into a CliRequest. AddReportArguments has to run first, then the parse, then FillReportRequest,
 * which reads the option pointers the first one stored. The parser writes into the strings of
 * ReportArguments, so that object must stay in place until the parse is done. Values are kept as
 * text and checked here. A returned string is the problem to show, and the request may then be
 * partly filled.
 */
#include "cli/report_arguments.h"

#include <charconv>

namespace kestrel {
namespace {

// Window lengths from the shortest chunk the dialog offers to a mebibyte; a few to a hundred thousand points.
constexpr std::uint32_t kMinWindow = 16;
constexpr std::uint32_t kMaxWindow = 1u << 20;
constexpr std::uint32_t kMinPoints = 16;
constexpr std::uint32_t kMaxPoints = 100000;

std::optional<std::uint32_t> Decimal(const std::string& text, std::uint32_t lowest, std::uint32_t highest) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12k" stops at the k and is refused, as are a sign, a leading
    // space and a value beyond 32 bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        return std::nullopt;
    }
    return value;
}

// Sets into from a decimal option's text when the option was given; the problem when the text is no number
// from lowest to highest.
std::optional<std::string> ReadCount(const CLI::Option& option, const std::string& text, std::uint32_t lowest,
                                     std::uint32_t highest, std::uint32_t& into) {
    // An option not given leaves into as it was, so the request keeps its default.
    if (option.count() == 0) {
        return std::nullopt;
    }
    const auto value = Decimal(text, lowest, highest);
    if (!value) {
        return option.get_name() + ": '" + text + "' is not a number from " + std::to_string(lowest) +
               " to " + std::to_string(highest);
    }
    into = *value;
    return std::nullopt;
}

}  // namespace

void AddReportArguments(CLI::App& app, ReportArguments& arguments) {
    arguments.report = app.add_subcommand(
        "report", "a self-contained HTML report of files: region map, entropy curve, verdicts, region table");
    arguments.report->add_option("FILE", arguments.reportPaths, "the files to report on")
        ->required()
        ->type_name("");
    arguments.diff = app.add_subcommand("diff", "two files compared region by region");
    arguments.diff->add_option("FILE", arguments.diffPaths, "the two files, A and B")
        ->required()
        ->expected(2)
        ->type_name("");
    arguments.output =
        app.add_option("-o,--output", arguments.outputText, "report, diff: write the HTML page to")
            ->option_text("OUT.html");
    arguments.align =
        app.add_option("--align", arguments.alignText,
                       "diff: line B up with A by file offset (the default) or region by region")
            ->option_text("offset|regions");
    arguments.window =
        app.add_option("--window", arguments.windowText, "report, diff: bytes per window of the curve (256)")
            ->option_text("N");
    arguments.points =
        app.add_option("--points", arguments.pointsText, "report, diff: most points of a curve (2048)")
            ->option_text("N");
}

std::optional<std::string> FillReportRequest(const ReportArguments& arguments, CliRequest& request) {
    const bool report = arguments.report->parsed();
    const bool diff = arguments.diff->parsed();
    if (!report && !diff) {
        // These options belong to the app, not to a subcommand, so the parser accepts them without
        // report or diff; they are refused here rather than ignored.
        for (const CLI::Option* option :
             {arguments.output, arguments.align, arguments.window, arguments.points}) {
            if (option->count() > 0) {
                return option->get_name() + " applies to report and diff only";
            }
        }
        return std::nullopt;
    }
    if (request.mode != kLoadAuto) {
        return "-b, -p and -e do not apply to report or diff: they read the format from the file";
    }
    request.command = report ? CliCommand::kReport : CliCommand::kDiff;
    request.paths = report ? arguments.reportPaths : arguments.diffPaths;
    request.outputPath = arguments.outputText;
    // An empty name that was given is told apart from no option at all; diff may go without -o and
    // then leaves outputPath empty.
    if (arguments.output->count() > 0 && request.outputPath.empty()) {
        return "--output needs a file name";
    }
    if (report && arguments.output->count() == 0) {
        return "report needs -o OUT.html, the page to write";
    }
    if (report && request.json) {
        return "--json applies to diff, not report";
    }
    if (arguments.align->count() > 0) {
        if (!diff) {
            return "--align applies to diff only";
        }
        if (arguments.alignText != "offset" && arguments.alignText != "regions") {
            return "--align: '" + arguments.alignText + "' is neither offset nor regions";
        }
        request.alignRegions = arguments.alignText == "regions";
    }
    // The window is checked before the points, so when both are wrong only the window's problem is
    // returned.
    if (auto problem =
            ReadCount(*arguments.window, arguments.windowText, kMinWindow, kMaxWindow, request.window)) {
        return problem;
    }
    return ReadCount(*arguments.points, arguments.pointsText, kMinPoints, kMaxPoints, request.points);
}

bool IsReportOptionWithValue(std::string_view arg) {
    // Matches the bare option, whose value is the next argument. "--window=64" carries its value
    // itself and gives false.
    return arg == "-o" || arg == "--output" || arg == "--align" || arg == "--window" || arg == "--points";
}

}  // namespace kestrel
