#include "python/map_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "analysis/analysis.h"
#include "cli/walk_record.h"
#include "core/scan/deep_scan.h"
#include "core/write_all.h"
#include "writers/json_record.h"

namespace kestrel::python {
namespace {

// How long Next waits for a batch before it asks again whether the run is over.
constexpr std::chrono::milliseconds kWait{100};

// The least buffer of a measuring pass, as kestrel-cli map's.
constexpr std::uintmax_t kSmallestBuffer = 4096;

unsigned Workers(unsigned jobs, std::size_t paths) {
    // 0: every processor the process may run on, counted as kestrel-cli counts them.
    return static_cast<unsigned>(std::clamp<std::size_t>(paths, 1, DeepScanThreadCount(jobs)));
}

// As kestrel-cli map sets them: the measuring pass's buffer no larger than the file needs, so that a small
// file does not cost a whole buffer's pages.
analysis::AnalysisOptions OptionsFor(const std::string& path) {
    analysis::AnalysisOptions options;
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    if (!unknown) {
        options.map.bufferSize = static_cast<std::size_t>(
            std::clamp<std::uintmax_t>(size, kSmallestBuffer, options.map.bufferSize));
    }
    return options;
}

}  // namespace

std::string MapRecordText(const std::string& path) {
    return MapRecordText(path, path);
}

std::string MapRecordText(const std::string& path, const std::string& recordPath,
                          const std::atomic<bool>* cancel) {
    return MapRecord(path, recordPath, cancel).text;
}

namespace {

// The record of what analyze gives, named recordPath; an analysis that runs out of memory is that record's
// read error.
template <typename Analyze>
MappedRecord Recorded(const std::string& recordPath, Analyze&& analyze) {
    analysis::FileAnalysis analyzed;
    std::string text;
    try {
        analyzed = analyze();
        analyzed.map.path = recordPath;
        text = writers::JsonLine(analyzed);
    } catch (const std::bad_alloc&) {
        analyzed = analysis::OutOfMemory(recordPath);
        text = writers::JsonLine(analyzed);
    }
    return {std::move(text), analyzed.map.status, std::move(analyzed.map.error)};
}

}  // namespace

MappedRecord MapRecord(const std::string& path, const std::string& recordPath,
                       const std::atomic<bool>* cancel) {
    // The record kestrel-cli map --json prints, statistics included, naming recordPath.
    return Recorded(recordPath, [&] {
        analysis::AnalysisOptions options = OptionsFor(path);
        options.cancel = cancel;
        // A large file's pass on every core, as kestrel-cli map's on one file.
        options.threads = DeepScanThreadCount(0);
        return analysis::AnalyzeFile(path, options);
    });
}

MappedRecord BytesRecord(std::span<const std::uint8_t> bytes, const std::string& recordPath,
                         const std::atomic<bool>* cancel) {
    return Recorded(recordPath, [&] {
        analysis::AnalysisOptions options;
        options.cancel = cancel;
        return analysis::AnalyzeBytes(bytes, options);
    });
}

namespace {

// Writes all of text to fd, or throws.
void WriteAllOrThrow(int fd, std::string_view text, const std::string& partPath) {
    const int error =
        kestrel::WriteAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), partPath);
    }
}

}  // namespace

PartTallies WriteMapPart(const std::vector<PartItem>& items, const std::string& partPath) {
    const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), partPath);
    }
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* owned) {
        ::close(*owned);
        delete owned;
    });
    PartTallies tallies;
    std::string line;
    for (const PartItem& item : items) {
        if (item.line) {
            line = *item.line;
        } else {
            analysis::FileAnalysis analyzed = analysis::AnalyzeFile(item.path, OptionsFor(item.path));
            analyzed.map.path = item.recordPath;
            line = writers::JsonLine(analyzed);
            ++tallies.files;
            tallies.bytes += analyzed.map.size;
            tallies.failed += analyzed.map.status == formats::MapStatus::kOk ? 0 : 1;
        }
        line += '\n';
        WriteAllOrThrow(fd, line, partPath);
        ++tallies.records;
        tallies.size += line.size();
    }
    if (::fsync(fd) != 0) {
        throw std::system_error(errno, std::generic_category(), partPath);
    }
    return tallies;
}

OrderedMaps::OrderedMaps(std::vector<std::string> paths, unsigned jobs)
    : runner_(
          Workers(jobs, paths.size()),
          [](const analysis::FileAnalysis& analyzed) {
              return Mapped(analyzed.map.path, writers::JsonLine(analyzed));
          },
          [](const Mapped& mapped) { return mapped.second.size(); },
          MapRunLimits(Workers(jobs, paths.size()))) {
    analysis::AnalysisOptions options;
    options.cancel = &cancel_;
    // One path takes every job; among many, a file takes the workers idle when it starts.
    options.threads = paths.size() == 1 ? DeepScanThreadCount(jobs) : 0;
    for (std::string& path : paths) {
        runner_.Add(std::move(path), options);
    }
    runner_.Close();
}

OrderedMaps::OrderedMaps(std::vector<std::string> operands, const WalkOptions& walk, unsigned jobs)
    : runner_(
          DeepScanThreadCount(jobs),
          [](const analysis::FileAnalysis& analyzed) {
              return Mapped(analyzed.map.path, writers::JsonLine(analyzed));
          },
          [](const Mapped& mapped) { return mapped.second.size(); },
          MapRunLimits(DeepScanThreadCount(jobs))) {
    walker_ = std::jthread([this, operands = std::move(operands), walk](const std::stop_token& stop) {
        analysis::AnalysisOptions options;
        options.cancel = &cancel_;
        options.threads = 0;
        WalkPaths(operands, walk, [&](WalkEntry entry) {
            if (entry.kind == WalkKind::kFile) {
                runner_.Add(std::move(entry.path), options);
            } else {
                runner_.AddOutput(Mapped(entry.path, WalkRecordJson(entry)));
            }
            return !stop.stop_requested();
        });
        runner_.Close();
    });
}

OrderedMaps::~OrderedMaps() {
    cancel_ = true;
}

std::optional<std::pair<std::string, std::string>> OrderedMaps::Next() {
    for (;;) {
        bool timedOut = false;
        std::optional<Mapped> next = Next(kWait, timedOut);
        if (!timedOut) {
            return next;
        }
    }
}

std::optional<std::pair<std::string, std::string>> OrderedMaps::Next(std::chrono::milliseconds wait,
                                                                     bool& timedOut) {
    timedOut = false;
    if (runner_.Finished()) {
        return std::nullopt;
    }
    // One at a time: a record handed out is no longer counted as waiting, so none may wait here.
    std::vector<Mapped> next = runner_.NextReady(wait, 1);
    if (!next.empty()) {
        return std::move(next.front());
    }
    timedOut = !runner_.Finished();
    return std::nullopt;
}

}  // namespace kestrel::python
