#pragma once

// Many files analysed on worker threads, their outputs handed out in the order the files were added (see
// analysis/ordered_runner.md for the bounds on what waits).

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/memory_reserve.h"
#include "analysis/ordered_runner.h"

namespace kestrel::analysis {

// The analysis of a file that ran out of memory while it was analysed: a read error that says so, so that
// one huge or hostile file fails alone and the others are still analysed.
FileAnalysis OutOfMemory(const std::string& path);

template <typename Output>
class AnalyzeMany {
  public:
    // Makes a file's output from its analysis, on the worker that analysed it, so that writing runs in
    // parallel too.
    using Write = std::function<Output(const FileAnalysis& analysis)>;
    // What a finished output costs to keep while it waits for those before it.
    using Weigh = std::function<std::size_t(const Output& output)>;
    using Analyze = std::function<FileAnalysis(const std::string& path, const AnalysisOptions& options)>;

    // jobs worker threads (at least one). analyze is AnalyzeFile but in tests.
    AnalyzeMany(unsigned jobs, Write write, Weigh weigh, RunLimits limits = {}, Analyze analyze = nullptr)
        : write_(std::move(write)),
          analyze_(analyze ? std::move(analyze) : Analyze(&AnalyzeFile)),
          runner_(
              jobs, [this](Item& item) { return Run(item); },
              [weigh = std::move(weigh)](const Output& output) { return weigh(output); }, limits) {
        HoldMemoryReserve();
    }

    // The next file, after every one added before it. options.threads 0: the file's pass takes one thread
    // and one more for each worker idle when it starts (a large file among few takes the cores left).
    void Add(std::string path, AnalysisOptions options = {}) {
        runner_.Add(Item{std::move(path), std::move(options), std::nullopt});
    }
    // An output that takes a file's place in the order without an analysis (a path the caller skipped).
    void AddOutput(Output output) { runner_.Add(Item{{}, {}, std::move(output)}); }
    // No more files will be added.
    void Close() { runner_.Close(); }
    // Every output has been handed out.
    bool Finished() const { return runner_.Finished(); }
    // The outputs ready next, in order, at most `most`; waits up to `wait` for the first.
    std::vector<Output> NextReady(std::chrono::milliseconds wait,
                                  std::size_t most = std::numeric_limits<std::size_t>::max()) {
        return runner_.NextReady(wait, most);
    }

  private:
    struct Item {
        std::string path;
        AnalysisOptions options;
        std::optional<Output> ready;
    };

    // The one place where a file's analysis and output are made; an allocation that fails there makes that
    // file's output a read error.
    Output Run(Item& item) {
        if (item.ready) {
            return std::move(*item.ready);
        }
        if (item.options.threads == 0) {
            item.options.threads = 1 + static_cast<unsigned>(runner_.IdleWorkers());
        }
        try {
            return write_(analyze_(item.path, item.options));
        } catch (const std::bad_alloc&) {
            RestoreMemoryReserve();
            return write_(OutOfMemory(item.path));
        }
    }

    Write write_;
    Analyze analyze_;
    OrderedRunner<Item, Output> runner_;
};

}  // namespace kestrel::analysis
