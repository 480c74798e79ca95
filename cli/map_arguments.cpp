/*
 * Registers the options of map with the CLI11 parser and, once the command line is parsed, moves
 * them into the request or returns the text of a usage error. The same MapArguments must serve
 * both steps, because it holds the option pointers and the string the parser writes to.
 */
#include "cli/map_arguments.h"

#include "cli/number_arguments.h"

namespace kestrel {

void AddMapArguments(CLI::App& app, MapArguments& arguments) {
    arguments.recursive =
        app.add_flag("-r,--recursive")->description("map: map the files below each folder given");
    arguments.follow =
        app.add_flag("--follow")
            ->description("map: follow symbolic links met inside folders (named ones always are)");
    // Kept as text, so that FillMapRequest checks the range and words the error itself.
    arguments.jobs =
        app.add_option("--jobs", arguments.jobsText, "map: files mapped at once (default 0, all cores)")
            ->option_text("N");
    arguments.quiet =
        app.add_flag("-q,--quiet")->description("map: no progress line and no summary on stderr");
    arguments.csv = app.add_flag("--csv")->description("map: one CSV row per region, after a header row");
    arguments.wide =
        app.add_flag("--wide")->description("map: text rows as wide as they are, not cut to the terminal");
    arguments.verbose = app.add_flag("-v,--verbose")->description("map: every reason of a region in text");
}

std::optional<std::string> FillMapRequest(const MapArguments& arguments, bool map, CliRequest& request) {
    if (!map) {
        // An option missing from this list would be silently ignored by the other commands. The
        // first one given, in this order, is named in the message.
        for (const CLI::Option* option :
             {arguments.recursive, arguments.follow, arguments.jobs, arguments.quiet, arguments.csv,
              arguments.wide, arguments.verbose}) {
            if (option->count() > 0) {
                return option->get_name() + " applies to map only";
            }
        }
        return std::nullopt;
    }
    request.recursive = arguments.recursive->count() > 0;
    request.follow = arguments.follow->count() > 0;
    request.quiet = arguments.quiet->count() > 0;
    request.csv = arguments.csv->count() > 0;
    request.wide = arguments.wide->count() > 0;
    request.verbose = arguments.verbose->count() > 0;
    // Reads request.json, so the caller must have set it before this call.
    if (request.csv && request.json) {
        return "--csv and --json: choose one";
    }
    // Without --jobs the request keeps its default of 0, all cores.
    if (arguments.jobs->count() > 0) {
        const auto jobs = ParseThreadCountArgument(arguments.jobsText);
        if (!jobs) {
            return "--jobs: '" + arguments.jobsText + "' is not a number from 0 to " +
                   std::to_string(kMaxThreadCount);
        }
        request.jobs = *jobs;
    }
    return std::nullopt;
}

// Must name each option added above that takes a value. Only the separate form matches: "--jobs=4"
// carries its value within the same argument.
bool IsMapOptionWithValue(std::string_view arg) {
    return arg == "--jobs";
}

}  // namespace kestrel
