#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::testing {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs the built kestrel-cli with the arguments and collects what it printed. Standard output goes to
// stdoutPath instead when one is given (and is then not collected). With fileSizeLimit, no file the program
// writes can grow past that many bytes: a write beyond fails as on a full disk.
ProcessResult RunKestrelCli(const std::vector<std::string>& args, const std::string& stdoutPath = "",
                            std::optional<std::uint64_t> fileSizeLimit = std::nullopt);

}  // namespace kestrel::testing
