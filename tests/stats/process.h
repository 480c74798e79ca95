#pragma once

// Input files for the peer programs of the cross-checks (run through tests/sources/shell_command.h).

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sources/shell_command.h"
#include "tests/stats/stats_fixtures.h"

namespace kestrel::stats::testing {

// A file of the bytes in the system's temporary directory, removed with the object.
class TempFile {
  public:
    explicit TempFile(const Bytes& bytes) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-stats-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            path_ = pattern;
            std::FILE* out = ::fdopen(fd, "wb");
            if (!bytes.empty()) {  // an empty vector's data() may be null, which fwrite must not get
                std::fwrite(bytes.data(), 1, bytes.size(), out);
            }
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
