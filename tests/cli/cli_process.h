#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/address_space.h"

namespace kestrel::testing {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs the built kestrel-cli with the arguments and collects what it printed. Standard output goes to
// stdoutPath instead when one is given (and is then not collected). A non-zero addressSpaceKiB runs it with
// its address space limited to that many KiB, so that a test sees it live within a memory bound.
ProcessResult RunKestrelCli(const std::vector<std::string>& args, const std::string& stdoutPath = "",
                            std::uint64_t addressSpaceKiB = 0);

}  // namespace kestrel::testing
