#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/address_space.h"

namespace kestrel::testing {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
    double cpuSeconds = 0.0;  // user and system time of the process
};

// Runs the program argv[0] (a path) with the arguments argv[1...] and collects what it printed. Standard
// output goes to stdoutPath instead when one is given (and is then not collected); fileSizeLimit as below.
ProcessResult RunProgram(std::vector<std::string> argv, const std::string& stdoutPath = "",
                         std::optional<std::uint64_t> fileSizeLimit = std::nullopt);

// Runs the built kestrel-cli with the arguments and collects what it printed. Standard output goes to
// stdoutPath instead when one is given (and is then not collected). A non-zero addressSpaceKiB runs it with
// its address space limited to that many KiB, so that a test sees it live within a memory bound. With
// fileSizeLimit, no file the program writes can grow past that many bytes: a write beyond fails as on a full
// disk.
ProcessResult RunKestrelCli(const std::vector<std::string>& args, const std::string& stdoutPath = "",
                            std::uint64_t addressSpaceKiB = 0,
                            std::optional<std::uint64_t> fileSizeLimit = std::nullopt);

}  // namespace kestrel::testing
