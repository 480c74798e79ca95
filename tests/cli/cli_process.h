#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::testing {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
    double cpuSeconds = 0.0;  // user and system time of the process
};

// Runs the built kestrel-cli with the arguments and collects what it printed. Standard output goes to
// stdoutPath instead when one is given (and is then not collected). A non-zero addressSpaceKiB runs it with
// its address space limited to that many KiB, so that a test sees it live within a memory bound.
ProcessResult RunKestrelCli(const std::vector<std::string>& args, const std::string& stdoutPath = "",
                            std::uint64_t addressSpaceKiB = 0);

// Whether a process can run under an address-space limit: AddressSanitizer's shadow memory takes terabytes
// of address space, so a sanitized build cannot.
inline constexpr bool kAddressSpaceLimitsWork =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

}  // namespace kestrel::testing
