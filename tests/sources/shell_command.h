#pragma once

// Running the real compilers and readers that tests compare with.

#include <cstdio>
#include <string>

namespace kestrel::testing {

// A program found when the build was configured (CMake writes "...-NOTFOUND" for one that was not).
inline bool Found(const std::string& program) {
    return !program.empty() && program.find("NOTFOUND") == std::string::npos;
}

inline std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A shell command's standard output and error, and whether it exited with 0.
struct ShellResult {
    std::string output;
    bool ok = false;
};

inline ShellResult Shell(const std::string& command) {
    ShellResult run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, got);
    }
    run.ok = ::pclose(pipe) == 0;
    return run;
}

}  // namespace kestrel::testing
