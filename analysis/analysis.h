#pragma once

// One analysis of a file: its region map, every region's statistics, verdict and stretches, the whole file's
// verdict, and (when asked) its entropy curve, from one read of the file. Every output (the JSON record, the
// text table, CSV, the HTML report) is written from this value by writers/; see analysis/README.md.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/findings.h"
#include "core/stats/block_statistics.h"
#include "core/stats/segments.h"
#include "core/stats/verdict.h"
#include "formats/byte_source.h"
#include "formats/file_map.h"

namespace kestrel::analysis {

// What the analysis found in one region (or in the whole file).
struct RegionResult {
    stats::BlockStatistics statistics;  // `sequence` absent where the region was judged from its counts alone
    stats::Judgement judgement;
    // The region's stretches (the record's "segments"), in absolute file offsets; absent for regions that
    // are not cut.
    std::optional<std::vector<stats::Segment>> segments;
};

// A region of a map by its position in record order: each slice's regions in order, then the file's own.
struct RegionId {
    std::size_t value = 0;
    friend bool operator==(RegionId, RegionId) = default;
};

struct CurveOptions {
    std::uint32_t window = 256;   // bytes per window, at least 1
    std::uint32_t points = 2048;  // the most points the curve is reduced to, at least 1
};

// The windows of one point of the curve: they start from `start` on, the last ends at `end` (exclusive),
// and their entropies range from min to max around mean.
struct CurvePoint {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    double min = 0.0;
    double mean = 0.0;
    double max = 0.0;
};

// The entropy of a file's windows, reduced to points that keep each point's least and greatest window, so
// that a window-wide spike shows however long the file is.
struct Curve {
    std::uint32_t window = 0;     // the window length used: the file's size when that is shorter
    std::uint64_t step = 0;       // bytes between window starts
    double expectedRandom = 0.0;  // what a window of random bytes reads on average
    std::vector<CurvePoint> points;
};

// How deep embedded files are mapped in turn, and how many decoded bytes that may take.
struct NestingOptions {
    // Levels of embedded files mapped inside the file (0: none is mapped).
    unsigned depth = 8;
    // Decoded bytes of streams mapped per file, over every level: at most this, and at most 1 MiB plus
    // decodedPerByte times the file's size.
    std::uint64_t maxDecoded = std::uint64_t{256} << 20;
    std::uint64_t decodedPerByte = 64;
};

// How one large file's pass is shared out (analysis/README.md, "The pass in pieces"): a file of at least
// `from` bytes is read in pieces of `size` bytes, each read and counted by one of the pass's threads and
// merged in file order. The results are the same bits whatever these and the thread count are.
struct PieceOptions {
    std::uint64_t from = std::uint64_t{64} << 20;
    std::uint64_t size = std::uint64_t{8} << 20;  // at least 4 KiB
};

struct AnalysisOptions {
    // The map's options: the region cap and the pass's buffer (its observer is the analysis's own).
    formats::MapOptions map;
    // Whether sections, overlays and raw regions are cut into stretches.
    bool stretches = true;
    // The curve, when asked for.
    std::optional<CurveOptions> curve;
    // Threads for one file's pass: a file of at least pieces.from bytes is read in pieces on this many (0 is
    // 1, but in AnalyzeMany: see its Add).
    unsigned threads = 1;
    PieceOptions pieces;
    // Checked between the pass's reads: once set, the analysis stops and says it was cancelled. Not owned.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the analysing thread with the bytes of the pass done so far.
    std::function<void(std::uint64_t bytesDone)> progress;
    // Embedded files (regions of kind embedded) mapped in turn.
    NestingOptions nesting;
};

struct FileAnalysis;

// The analysis of what an embedded region holds: the embedded file's own bytes, or a stream's decoded bytes.
struct NestedAnalysis {
    RegionId region;       // the embedded region of the file that holds it
    bool decoded = false;  // the stream's decoded bytes: offsets are in those, not in the file
    // Where offset 0 of the nested map lies in the file that holds it (the region's offset); for decoded
    // bytes, where the stream starts.
    std::uint64_t base = 0;
    std::shared_ptr<const FileAnalysis> analysis;
};

struct FileAnalysis {
    formats::FileMap map;
    // One per region of the map, indexed by RegionId; empty when the map failed (its status is not ok).
    std::vector<RegionResult> regions;
    // The whole file: its statistics, verdict and reasons (the headline: unexpected findings first).
    RegionResult file;
    // The whole file's judgement from its statistics alone, before its findings made the headline: what the
    // headline is made from again when embedded files explain more of them.
    stats::Judgement ownJudgement;
    // Every high-entropy stretch, once, in file order (analysis/findings.h).
    std::vector<Finding> findings;
    std::optional<Curve> curve;
    std::string curveError;  // why there is no curve when one was asked for
    bool cancelled = false;  // the cancel flag stopped the pass (the map's status is then a read error)
    std::vector<NestedAnalysis> nested;  // in region order

    // The region and its result by id; null past the last.
    const formats::Region* Region(RegionId id) const;
    const RegionResult* Result(RegionId id) const;
};

// The number of regions of a map and each of them in record order.
std::size_t RegionCount(const formats::FileMap& map);
void ForEachRegion(const formats::FileMap& map,
                   const std::function<void(RegionId id, const formats::Region& region)>& visit);

// Analyses the file at path. Errors are values: the map's status and error say what failed.
FileAnalysis AnalyzeFile(const std::string& path, const AnalysisOptions& options = {});
// The same over a file already opened (OpenStandardInput for "-"), with the open's error or warning.
FileAnalysis AnalyzeOpened(formats::OpenedSource opened, const std::string& path,
                           const AnalysisOptions& options = {});
// The same over any source; path is only recorded.
FileAnalysis AnalyzeSource(formats::ByteSource& source, const std::string& path,
                           const AnalysisOptions& options = {});
FileAnalysis AnalyzeBytes(std::span<const std::uint8_t> bytes, const AnalysisOptions& options = {});

// The result the map gives the one region (kind raw) of a raw file that holds these bytes: streamed, judged
// and, with stretches, cut, offsets from the first byte. The bytes are never read as a format. Once cancel
// (when given) is set, the pass stops at its next read and there is no result.
std::optional<RegionResult> AnalyzeRawBytes(std::span<const std::uint8_t> bytes, bool stretches,
                                            const std::atomic<bool>* cancel = nullptr);

}  // namespace kestrel::analysis
