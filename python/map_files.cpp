#include "python/map_files.h"

#include <algorithm>
#include <chrono>

#include "analysis/analysis.h"
#include "core/scan/deep_scan.h"
#include "writers/json_record.h"

namespace kestrel::python {
namespace {

// How long Next waits for a batch before it asks again whether the run is over.
constexpr std::chrono::milliseconds kWait{100};

unsigned Workers(unsigned jobs, std::size_t paths) {
    // 0: every processor the process may run on, counted as kestrel-cli counts them.
    return static_cast<unsigned>(std::clamp<std::size_t>(paths, 1, DeepScanThreadCount(jobs)));
}

}  // namespace

std::string MapRecordText(const std::string& path) {
    // The record kestrel-cli map --json prints, statistics included.
    return writers::JsonLine(analysis::AnalyzeFile(path));
}

OrderedMaps::OrderedMaps(std::vector<std::string> paths, unsigned jobs)
    : runner_(
          Workers(jobs, paths.size()),
          [](const analysis::FileAnalysis& analyzed) {
              return Mapped(analyzed.map.path, writers::JsonLine(analyzed));
          },
          [](const Mapped& mapped) { return mapped.second.size(); },
          MapRunLimits(Workers(jobs, paths.size()))) {
    for (std::string& path : paths) {
        runner_.Add(std::move(path));
    }
    runner_.Close();
}

std::optional<std::pair<std::string, std::string>> OrderedMaps::Next() {
    // One at a time: a record handed out is no longer counted as waiting, so none may wait here.
    while (!runner_.Finished()) {
        std::vector<Mapped> next = runner_.NextReady(kWait, 1);
        if (!next.empty()) {
            return std::move(next.front());
        }
    }
    return std::nullopt;
}

}  // namespace kestrel::python
