#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/analyze_many.h"
#include "cli/path_walk.h"
#include "formats/file_map.h"

namespace kestrel::python {

// The region map's JSON record of the file, the line `kestrel-cli map --json` prints for it: a file that
// cannot be opened or read gives a record with its status and error. Text the map holds that is not UTF-8
// is written as U+FFFD rather than failing the record.
std::string MapRecordText(const std::string& path);

// The same record with recordPath in its "path": the bytes of a file copied elsewhere, named as the original.
// Once cancel (when given) is set, the pass stops and the record is a read error.
std::string MapRecordText(const std::string& path, const std::string& recordPath,
                          const std::atomic<bool>* cancel = nullptr);

// A record's JSON text, and the status and error it gives.
struct MappedRecord {
    std::string text;
    formats::MapStatus status = formats::MapStatus::kOk;
    std::string error;
};

// MapRecordText's record, with its status. A file that runs out of memory while it is mapped is a read_error
// record ("out of memory"), as in kestrel-cli map.
MappedRecord MapRecord(const std::string& path, const std::string& recordPath,
                       const std::atomic<bool>* cancel = nullptr);

// The record of bytes held in memory, as a file holding them would have it, named recordPath.
// Once cancel (when given) is set, the pass stops and the record is a read error.
MappedRecord BytesRecord(std::span<const std::uint8_t> bytes, const std::string& recordPath,
                         const std::atomic<bool>* cancel = nullptr);

// One record of a part file: a file to map, named recordPath in its record, or a record already made.
struct PartItem {
    std::string path;
    std::string recordPath;
    std::optional<std::string> line;  // the record's JSON text, written as it is
};

// What a part file holds.
struct PartTallies {
    std::uint64_t records = 0;
    std::uint64_t files = 0;   // files mapped
    std::uint64_t bytes = 0;   // their sizes
    std::uint64_t failed = 0;  // files whose status is not "ok"
    std::uint64_t size = 0;    // bytes written
};

// Writes the items' records, one JSON line each, in order, into a new file at partPath (an existing one is
// an error), and flushes it to the disk. Throws std::system_error when the file cannot be written.
PartTallies WriteMapPart(const std::vector<PartItem>& items, const std::string& partPath);

// Maps files on worker threads, as kestrel-cli map does, and hands their records back in the order of the
// paths, whatever the threads' order. Each file is read once, by one worker; what is mapped ahead of the
// record handed out next is bounded by MapRunLimits, however many paths.
class OrderedMaps {
  public:
    // jobs: the worker threads, 0 for every processor the process may run on; never more than the paths.
    OrderedMaps(std::vector<std::string> paths, unsigned jobs);

    // The records of kestrel-cli map over the operands, walked as it walks them (a path the walk skips or
    // fails is the record map --json prints for it), the walk running ahead on a thread of its own.
    OrderedMaps(std::vector<std::string> operands, const WalkOptions& walk, unsigned jobs);

    // Stops the files in work at their next read rather than finish them.
    ~OrderedMaps();
    OrderedMaps(const OrderedMaps&) = delete;
    OrderedMaps& operator=(const OrderedMaps&) = delete;

    // The next path and its record; absent after the last. Waits for it to be mapped. A file that runs out of
    // memory while it is mapped is a read_error record ("out of memory"), as in kestrel-cli map.
    std::optional<std::pair<std::string, std::string>> Next();

    // The same, waiting at most about wait: absent with timedOut set when the record is not ready by then.
    std::optional<std::pair<std::string, std::string>> Next(std::chrono::milliseconds wait, bool& timedOut);

  private:
    using Mapped = std::pair<std::string, std::string>;

    // Read by the analyses in work; outlives the runner, which is destroyed first.
    std::atomic<bool> cancel_{false};
    analysis::AnalyzeMany<Mapped> runner_;
    // Destroyed first: the walk stops at its next entry before the runner it adds to goes.
    std::jthread walker_;
};

}  // namespace kestrel::python
