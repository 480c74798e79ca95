#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/entropy_file.h"
#include "frontend/load_source.h"
#include "python/deep_run.h"

namespace kestrel::python {

struct SectionRow {
    std::int32_t index = 0;
    std::string name;  // UTF-8, each byte of the file's name taken as the character of the same code
    bool nameTruncated = false;  // cut to the length kestrel-cli shows
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    double entropy = 0.0;
};

// A file source opened from Python (kestrel.open): the loaded file and the operations over it. Each
// operation runs without the interpreter lock; a source is not re-entered, so operations on one File from
// several threads take turns.
class File {
  public:
    // Loads the file; throws the Failure of a file that does not load.
    File(const std::string& path, LoadMode mode);

    const std::string& path() const { return path_; }
    std::string typeName();
    const std::vector<SectionRow>& Sections();
    double Calc(std::uint32_t address, std::uint32_t length);
    // Row 0 of the canvas after the draw: every column's pixel, blue, green, red, alpha.
    std::array<ColumnColour, kGraphWidth> Draw(std::uint32_t address, std::uint32_t length,
                                               std::uint32_t chunkSize, std::uint32_t stepSize);
    DeepRun Deep(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize, std::uint32_t stepSize,
                 double threshold, unsigned threads, const std::atomic<bool>* cancel = nullptr);
    BinaryEntropyFile& Source();
    std::mutex& mutex() { return mutex_; }
    void Close();
    bool closed();

  private:
    // Throws a RangeError when the last block operation failed.
    void CheckStatus();

    std::string path_;
    std::mutex mutex_;
    LoadedSource loaded_;
    std::optional<std::vector<SectionRow>> sections_;
};

}  // namespace kestrel::python
