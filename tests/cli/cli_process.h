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
    std::string err;          // what reached stderr: a file, or the terminal when one was asked for
    double cpuSeconds = 0.0;  // user and system time of the process
};

struct ProcessOptions {
    // Standard output goes to this file instead, and is then not collected.
    std::string stdoutPath;
    // Non-zero: the process's address space is limited to this many KiB, so that a test sees it live within
    // a memory bound (see kAddressSpaceLimitsWork).
    std::uint64_t addressSpaceKiB = 0;
    // No file the process writes can grow past this many bytes: a write beyond fails as on a full disk.
    std::optional<std::uint64_t> fileSizeLimit;
    // Standard error on a pseudo-terminal of this many columns instead of a file (stdout still goes to one).
    bool terminal = false;
    unsigned short columns = 100;
    // Without the capabilities that let root read past permissions, so that a file of mode 000 is
    // unreadable to root too (see PermissionsCanBeEnforced).
    bool withoutPermissionOverride = false;
};

// Runs the program argv[0] (a path) with the arguments argv[1...] and collects what it printed.
ProcessResult RunProgram(std::vector<std::string> argv, const ProcessOptions& options = {});

// Runs the built kestrel-cli with the arguments and collects what it printed.
ProcessResult RunKestrelCli(const std::vector<std::string>& args, const ProcessOptions& options = {});
// The same with the options most tests need, in order: stdout to a file, an address-space limit in KiB and
// a file-size limit.
ProcessResult RunKestrelCli(const std::vector<std::string>& args, const std::string& stdoutPath,
                            std::uint64_t addressSpaceKiB = 0,
                            std::optional<std::uint64_t> fileSizeLimit = std::nullopt);

// Whether the running user can give up reading past permissions (it is not root, or root may drop the
// capabilities): ProcessOptions::withoutPermissionOverride then makes mode 000 unreadable.
bool PermissionsCanBeEnforced();

}  // namespace kestrel::testing
