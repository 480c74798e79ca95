#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analyze_many.h"

namespace kestrel::python {

// The region map's JSON record of the file, the line `kestrel-cli map --json` prints for it: a file that
// cannot be opened or read gives a record with its status and error. Text the map holds that is not UTF-8
// is written as U+FFFD rather than failing the record.
std::string MapRecordText(const std::string& path);

// Maps files on worker threads, as kestrel-cli map does, and hands their records back in the order of the
// paths, whatever the threads' order. Each file is read once, by one worker; what is mapped ahead of the
// record handed out next is bounded by MapRunLimits, however many paths.
class OrderedMaps {
  public:
    // jobs: the worker threads, 0 for every processor the process may run on; never more than the paths.
    OrderedMaps(std::vector<std::string> paths, unsigned jobs);

    // The next path and its record; absent after the last. Waits for it to be mapped. A file that runs out of
    // memory while it is mapped is a read_error record ("out of memory"), as in kestrel-cli map.
    std::optional<std::pair<std::string, std::string>> Next();

  private:
    using Mapped = std::pair<std::string, std::string>;

    analysis::AnalyzeMany<Mapped> runner_;
};

}  // namespace kestrel::python
