#pragma once

// Runs peer programs for the cross-checks and writes their input files.

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/stats/stats_fixtures.h"

namespace kestrel::stats::testing {

struct ProgramOutput {
    bool ok = false;
    std::string text;
};

// The command's standard output (through the shell); ok when it exited with status 0.
inline ProgramOutput RunProgram(const std::string& command) {
    ProgramOutput result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.text.append(buffer, got);
    }
    result.ok = ::pclose(pipe) == 0;
    return result;
}

inline std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A file of the bytes in the system's temporary directory, removed with the object.
class TempFile {
  public:
    explicit TempFile(const Bytes& bytes) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-stats-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            path_ = pattern;
            std::FILE* out = ::fdopen(fd, "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace kestrel::stats::testing
