#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_arguments.h"

namespace kestrel {

// The options of `map` over many files: -r/--recursive, --follow, --jobs N, -q/--quiet, --csv, --wide and
// -v/--verbose. They are the program's own, like --png, so that they may stand before or after the command
// word.
struct MapArguments {
    CLI::Option* recursive = nullptr;
    CLI::Option* follow = nullptr;
    CLI::Option* jobs = nullptr;
    CLI::Option* quiet = nullptr;
    CLI::Option* csv = nullptr;
    CLI::Option* wide = nullptr;
    CLI::Option* verbose = nullptr;
    std::string jobsText;
};

// Adds the options to the program's parser; the strings live in arguments.
void AddMapArguments(CLI::App& app, MapArguments& arguments);

// After parsing: fills the request's map fields when the command is map; otherwise checks that none of the
// options was given. The problem, worded for the usage line, or nothing.
std::optional<std::string> FillMapRequest(const MapArguments& arguments, bool map, CliRequest& request);

// Whether the argument is one of these options that takes the next argument as its value.
bool IsMapOptionWithValue(std::string_view arg);

}  // namespace kestrel
