#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_arguments.h"

namespace kestrel {

// The command line of the reports: `report FILE... -o OUT.html` and `diff A B [-o OUT.html] [--align
// offset|regions]`, both with `--window N` and `--points N` for the curve. The options are the program's own,
// like --png, so that they may stand before or after the command word.
struct ReportArguments {
    CLI::App* report = nullptr;
    CLI::App* diff = nullptr;
    std::vector<std::string> reportPaths;
    std::vector<std::string> diffPaths;
    CLI::Option* output = nullptr;
    CLI::Option* align = nullptr;
    CLI::Option* window = nullptr;
    CLI::Option* points = nullptr;
    std::string outputText;
    std::string alignText;
    std::string windowText;
    std::string pointsText;
};

// Adds the two commands and their options to the program's parser; the strings live in arguments.
void AddReportArguments(CLI::App& app, ReportArguments& arguments);

// After parsing: when report or diff was asked for, fills the request; otherwise checks that none of their
// options was given. The problem, worded for the usage line, or nothing.
std::optional<std::string> FillReportRequest(const ReportArguments& arguments, CliRequest& request);

// Whether the argument is one of these options that takes the next argument as its value.
bool IsReportOptionWithValue(std::string_view arg);

}  // namespace kestrel
