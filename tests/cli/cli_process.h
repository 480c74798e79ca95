#pragma once

#include <string>
#include <vector>

namespace kestrel::testing {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs the program argv[0] (a path) with the arguments argv[1...] and collects what it printed. Standard
// output goes to stdoutPath instead when one is given (and is then not collected).
ProcessResult RunProgram(std::vector<std::string> argv, const std::string& stdoutPath = "");

// Runs the built kestrel-cli with the arguments and collects what it printed. Standard output goes to
// stdoutPath instead when one is given (and is then not collected).
ProcessResult RunKestrelCli(const std::vector<std::string>& args, const std::string& stdoutPath = "");

}  // namespace kestrel::testing
