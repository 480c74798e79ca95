// One file's analysis: the map's pass with the region statistics, and the curve when asked, as its
// observers, then the results laid out by region id.
#include <iterator>
#include <optional>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/analyze_many.h"
#include "analysis/cancellable_source.h"
#include "analysis/curve.h"
#include "analysis/declared_machine.h"
#include "analysis/identified_content.h"
#include "analysis/known_tables.h"
#include "analysis/nested_analysis.h"
#include "analysis/piece_pass.h"
#include "analysis/region_statistics.h"
#include "analysis/stream_evidence.h"
#include "formats/pass_observer.h"

namespace kestrel::analysis {
namespace {

// Hands the pass to every observer in turn, and tells the progress callback how far it got.
class PassFanOut final : public formats::PassObserver {
  public:
    // The observers are called in the order of this list and are not owned, so they must outlive
    // the pass. The progress callback is held by reference as well: the options it comes from have
    // to stay alive as long as this object.
    PassFanOut(std::vector<formats::PassObserver*> observers,
               const std::function<void(std::uint64_t)>& progress)
        : observers_(std::move(observers)), progress_(progress) {}

    void Begin(std::span<const formats::RegionExtent> extents) override {
        for (formats::PassObserver* observer : observers_) {
            observer->Begin(extents);
        }
    }
    void Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        for (formats::PassObserver* observer : observers_) {
            observer->Bytes(offset, bytes);
        }
        // Reported after every observer has taken the bytes, as the end offset of the piece: 4096
        // bytes at offset 8192 report 12288. An empty callback is skipped, since calling an empty
        // std::function throws.
        if (progress_) {
            progress_(offset + bytes.size());
        }
    }
    void RegionEnd(const formats::RegionExtent& extent, const WideCounts& counts) override {
        for (formats::PassObserver* observer : observers_) {
            observer->RegionEnd(extent, counts);
        }
    }
    void End(const WideCounts& fileCounts) override {
        for (formats::PassObserver* observer : observers_) {
            observer->End(fileCounts);
        }
    }

  private:
    std::vector<formats::PassObserver*> observers_;
    const std::function<void(std::uint64_t)>& progress_;
};

// The observer's results in record order; regions stay where the map put them while this runs.
void TakeResults(FileAnalysis& analysis, const MapStatistics& statistics, formats::ByteSource& source) {
    // A failed map leaves regions, findings and the file's result empty, so Result gives null for
    // every id.
    if (analysis.map.status != formats::MapStatus::kOk) {
        return;
    }
    analysis.regions.reserve(RegionCount(analysis.map));
    ForEachRegion(analysis.map, [&](RegionId, const formats::Region& region) {
        const RegionResult* result = statistics.Find(region);
        // A region the statistics have no result for still gets a default entry. Leaving it out
        // would shift every later result against its RegionId, which is a plain index into this
        // vector.
        analysis.regions.push_back(result != nullptr ? *result : RegionResult{});
    });
    analysis.file = statistics.file();
    if (const StreamProber* prober = statistics.prober()) {
        analysis.map.warnings.insert(analysis.map.warnings.end(), prober->warnings().begin(),
                                     prober->warnings().end());
    }
    // Findings first: a signature's high entropy is an expected finding, then its region is judged as one.
    std::vector<IdentifiedContent> identified = IdentifiedContentOf(analysis.map);
    analysis.findings = FindFindings(analysis, identified);
    // The tables are looked for in the findings just made, so this needs the first FindFindings.
    // When some turn up, the findings are made again from the signatures and tables together,
    // replacing the first list.
    std::vector<IdentifiedContent> tables = IdentifyTablesInFindings(analysis, source);
    if (!tables.empty()) {
        identified.insert(identified.end(), std::make_move_iterator(tables.begin()),
                          std::make_move_iterator(tables.end()));
        analysis.findings = FindFindings(analysis, identified);
    }
    JudgeSignatures(analysis);
    // Kept before the next line overwrites the file's judgement with the headline; swapped, the
    // statistics' own verdict would be lost.
    analysis.ownJudgement = analysis.file.judgement;
    analysis.file.judgement = Headline(analysis.file.judgement, analysis.findings);
}

}  // namespace

const formats::Region* FileAnalysis::Region(RegionId id) const {
    // The id is counted down through the slices. With slices of 3 and 2 regions, id 4 is past the
    // first, becomes 1 and names the second slice's second region; id 5 becomes 0 and names the
    // first of the map's own regions. The pointer goes into this analysis's map and is good only
    // while that is unchanged.
    std::size_t at = id.value;
    for (const formats::Slice& slice : map.slices) {
        if (at < slice.regions.size()) {
            return &slice.regions[at];
        }
        at -= slice.regions.size();
    }
    return at < map.regions.size() ? &map.regions[at] : nullptr;
}

const RegionResult* FileAnalysis::Result(RegionId id) const {
    return id.value < regions.size() ? &regions[id.value] : nullptr;
}

std::size_t RegionCount(const formats::FileMap& map) {
    std::size_t count = map.regions.size();
    for (const formats::Slice& slice : map.slices) {
        count += slice.regions.size();
    }
    return count;
}

void ForEachRegion(const formats::FileMap& map,
                   const std::function<void(RegionId id, const formats::Region& region)>& visit) {
    // Ids are handed out in the order that Region counts them down: slices first, then the map's
    // own regions. Change one and the other has to follow, or results are paired with the wrong
    // regions.
    RegionId id;
    for (const formats::Slice& slice : map.slices) {
        for (const formats::Region& region : slice.regions) {
            visit(id, region);
            ++id.value;
        }
    }
    for (const formats::Region& region : map.regions) {
        visit(id, region);
        ++id.value;
    }
}

FileAnalysis AnalyzeSource(formats::ByteSource& source, const std::string& path,
                           const AnalysisOptions& options) {
    FileAnalysis analysis = AnalyzeLevel(source, path, options);
    // Nesting starts from a finished level, and a cancelled one is returned as it is. A depth of 0
    // leaves `nested` empty.
    if (options.nesting.depth > 0 && !analysis.cancelled) {
        NestState state = StartNesting(options.nesting, source.Size());
        AnalyzeNested(source, analysis, options, state);
    }
    return analysis;
}

// One level only: the map, its statistics and the curve, with embedded files left to
// AnalyzeNested.
FileAnalysis AnalyzeLevel(formats::ByteSource& source, const std::string& path,
                          const AnalysisOptions& options) {
    FileAnalysis analysis;
    MapStatistics statistics(options.stretches);
    // The prober reads from the source itself: it belongs to the statistics, which outlive the
    // cancellable wrapper made further down.
    statistics.ProbeStreams(
        std::make_unique<StreamProber>([&source](std::uint64_t offset, std::span<std::uint8_t> into) {
            return source.ReadAt(offset, into);
        }));
    std::optional<CurveBuilder> curve;
    std::vector<formats::PassObserver*> observers{&statistics};
    if (options.curve) {
        curve.emplace(source.Size(), *options.curve);
        // The pointer goes into the optional, so the curve must not be emplaced again or reset
        // while the pass runs.
        observers.push_back(&*curve);
    }
    PassFanOut fanOut(std::move(observers), options.progress);
    // Given the same statistics and curve as the fan-out, so whichever way the file is read, the
    // results are taken from the same two objects below.
    PiecePass pieces(options.threads, options.pieces, options.stretches, statistics,
                     curve ? &*curve : nullptr, options.cancel);
    // A copy, so the caller's options keep their own observer and reader; the region cap and
    // buffer set there carry over.
    formats::MapOptions mapOptions = options.map;
    mapOptions.observer = &fanOut;
    mapOptions.reader = &pieces;
    // A thread count of 0 means 1 here.
    mapOptions.scanThreads = std::max(options.threads, 1u);
    mapOptions.scanThreadedFrom = options.pieces.from;
    if (options.cancel != nullptr) {
        CancellableSource cancellable(source, *options.cancel);
        analysis.map = formats::MapSource(cancellable, path, mapOptions);
        // Asked only once MapSource has returned. The wrapper reports a cancel only if it turned a
        // read away, so a flag set after its last read does not by itself discard a finished map.
        analysis.cancelled = cancellable.cancelled() || pieces.cancelled();
        if (analysis.cancelled) {
            // The map read what it could and failed; the reason is the cancel, not the file.
            analysis.map.status = formats::MapStatus::kReadError;
            analysis.map.error = "cancelled";
        }
    } else {
        analysis.map = formats::MapSource(source, path, mapOptions);
    }
    // After a cancel the status set above is a read error, so this returns at once and the curve
    // below is skipped too.
    TakeResults(analysis, statistics, source);
    ApplyDeclaredMachines(analysis);
    // With a failed map neither the curve nor curveError is set; the map's own error is the
    // explanation. The curve can still fail alone under a good map, and then only curveError
    // tells.
    if (curve && analysis.map.status == formats::MapStatus::kOk) {
        CurveResult result = curve->Finish();
        analysis.curve = std::move(result.curve);
        analysis.curveError = std::move(result.error);
    }
    return analysis;
}

FileAnalysis AnalyzeOpened(formats::OpenedSource opened, const std::string& path,
                           const AnalysisOptions& options) {
    // Without a source there is nothing to map: the result carries just the path, the error, the
    // size the open reported, and whether opening or reading failed.
    if (opened.source == nullptr) {
        FileAnalysis analysis;
        analysis.map.path = path;
        analysis.map.status =
            opened.readError ? formats::MapStatus::kReadError : formats::MapStatus::kOpenError;
        analysis.map.error = opened.error;
        analysis.map.size = opened.size;
        return analysis;
    }
    FileAnalysis analysis = AnalyzeSource(*opened.source, path, options);
    // The open's warning goes after those of the map and the prober, and is dropped when the map
    // failed, where the error speaks instead.
    if (!opened.warning.empty() && analysis.map.status == formats::MapStatus::kOk) {
        analysis.map.warnings.push_back(opened.warning);
    }
    return analysis;
}

FileAnalysis AnalyzeFile(const std::string& path, const AnalysisOptions& options) {
    return AnalyzeOpened(formats::OpenFileSource(path), path, options);
}

// Built without touching the file, with no regions or findings. The strings may need memory
// themselves; AnalyzeMany's Run calls this after RestoreMemoryReserve.
FileAnalysis OutOfMemory(const std::string& path) {
    FileAnalysis analysis;
    analysis.map.path = path;
    analysis.map.status = formats::MapStatus::kReadError;
    analysis.map.error = "out of memory";
    return analysis;
}

FileAnalysis AnalyzeBytes(std::span<const std::uint8_t> bytes, const AnalysisOptions& options) {
    // The source lives until this call returns, and the bytes must stay valid at least that long.
    // The recorded path is empty.
    const std::unique_ptr<formats::ByteSource> source = formats::MemorySource(bytes);
    return AnalyzeSource(*source, "", options);
}

}  // namespace kestrel::analysis
