#pragma once

// Kestrel's HTML reports: the entropy curve of a file, one self-contained page over the map records of
// files, and two records compared. A record is the JSON object the map writes for a file (path, status,
// size, entropy, slices with their regions, and the verdicts when they were judged); the page reads every
// field as optional, so a record without verdicts or of a file that failed still shows what it has.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/pass_observer.h"

namespace kestrel::report {

// Reads the next bytes of a file into `into`; returns how many arrived, fewer only when the file failed or
// ended early.
using ReadNext = std::function<std::size_t(std::span<std::uint8_t> into)>;

struct CurveOptions {
    std::uint32_t window = 256;   // bytes per window, at least 1
    std::uint32_t points = 2048;  // the most points the curve is reduced to, at least 1
};

// The windows of one pixel of the curve: they start from `start` on, the last ends at `end` (exclusive), and
// their entropies range from min to max around mean.
struct CurvePoint {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    double min = 0.0;
    double mean = 0.0;
    double max = 0.0;
};

// The entropy of a file's windows, reduced to pixels that keep each pixel's least and greatest window, so
// that a window-wide spike shows however long the file is.
struct Curve {
    std::uint32_t window = 0;     // the window length used: the file's size when that is shorter
    std::uint64_t step = 0;       // bytes between window starts
    double expectedRandom = 0.0;  // what a window of random bytes reads on average
    std::vector<CurvePoint> points;
};

struct CurveResult {
    std::optional<Curve> curve;
    std::string error;  // why there is no curve
};

// Builds a file's curve from its bytes handed over in order, in pieces of any size, as the map's measuring
// pass hands them to its observer: the map and the curve then take one read of the file. Memory is a buffer
// of about a mebibyte and the points; time is about one pass over the bytes.
class CurveBuilder final : public formats::PassObserver {
  public:
    CurveBuilder(std::uint64_t size, const CurveOptions& options = {});
    ~CurveBuilder() override;
    CurveBuilder(const CurveBuilder&) = delete;
    CurveBuilder& operator=(const CurveBuilder&) = delete;

    void Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    // The curve once all `size` bytes have arrived, else why not.
    CurveResult Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
    friend CurveResult ComputeCurve(std::uint64_t size, const ReadNext& read, const CurveOptions& options);
};

// The curve of `size` bytes read in order through `read` into the builder's buffer, never all at once.
CurveResult ComputeCurve(std::uint64_t size, const ReadNext& read, const CurveOptions& options = {});
// The curve of a regular file.
CurveResult ComputeFileCurve(const std::string& path, const CurveOptions& options = {});

// The curve as the page reads it: {"window", "step", "expected_random", "start": [...], "end": [...],
// "min": [...], "mean": [...], "max": [...]}, one array entry per point.
nlohmann::json CurveJson(const Curve& curve);

// The record kestrel-cli map --json gives the file (the map with each region's statistics, verdict, reasons
// and segments) with its curve under "curve": the map, the statistics and the curve from one read of the
// file. A file that does not map keeps the map's status and error, and has no curve.
nlohmann::json ReportRecord(const std::string& path, const CurveOptions& options = {});

// One HTML page for the records (a JSON array, each record optionally with its "curve"): scripts, styles and
// data inline, nothing fetched when it is opened.
void WriteReportHtml(std::ostream& out, const nlohmann::json& records);

enum class Align { kOffset, kRegions };

// Two records compared: their regions matched by slice, kind and name (in offset order where those repeat),
// with the change in size, entropy and verdict of each pair and the regions only one file has. With
// kRegions it adds the anchors that map the second file's offsets onto the first's, region by region.
nlohmann::json DiffRecords(const nlohmann::json& a, const nlohmann::json& b, Align align);

// The HTML page of a comparison: both records and their DiffRecords result.
void WriteDiffHtml(std::ostream& out, const nlohmann::json& a, const nlohmann::json& b,
                   const nlohmann::json& diff);

}  // namespace kestrel::report
