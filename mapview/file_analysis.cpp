#include "mapview/file_analysis.h"

#include "formats/byte_source.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"

namespace kestrel::mapview {
namespace {

// The file's bytes, until the cancel flag is set: from then on nothing arrives, and the map ends as a file
// that could not be read.
class CancellableSource final : public formats::ByteSource {
  public:
    CancellableSource(formats::ByteSource& inner, const std::atomic<bool>& cancel)
        : inner_(inner), cancel_(cancel) {}
    std::uint64_t Size() const override { return inner_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return cancel_.load(std::memory_order_relaxed) ? 0 : inner_.ReadAt(offset, into);
    }
    bool Unchanged() override { return inner_.Unchanged(); }

  private:
    formats::ByteSource& inner_;
    const std::atomic<bool>& cancel_;
};

// Hands the pass to the statistics and the curve, and tells how far it has come.
class ViewObserver final : public formats::PassObserver {
  public:
    ViewObserver(mapstats::MapStatistics& statistics, report::CurveBuilder* curve, const Progress& progress,
                 std::uint64_t total)
        : statistics_(statistics), curve_(curve), progress_(progress), total_(total) {}
    void Begin(std::span<const formats::RegionExtent> extents) override { statistics_.Begin(extents); }
    void Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        statistics_.Bytes(offset, bytes);
        if (curve_ != nullptr) {
            curve_->Bytes(offset, bytes);
        }
        // At most a few hundred calls over any file.
        const std::uint64_t done = offset + bytes.size();
        if (progress_ && (done - reported_ >= total_ / 256 || done == total_)) {
            reported_ = done;
            progress_(done, total_);
        }
    }
    void End() override { statistics_.End(); }

  private:
    mapstats::MapStatistics& statistics_;
    report::CurveBuilder* curve_;
    const Progress& progress_;
    std::uint64_t total_;
    std::uint64_t reported_ = 0;
};

template <typename Reader>
std::optional<ReaderAddresses> ReaderOf(const std::string& path, const char* mode) {
    Reader reader(path);
    if (reader.status != kEntropyOk) {
        return std::nullopt;
    }
    return ReaderAddresses{mode, FlattenedAddressMap(AddressExtents(reader))};
}

// kestrel's own reader takes PE32 images and ELF32 files (below 4 GiB, which it reads whole).
std::optional<ReaderAddresses> KestrelReader(const formats::FileMap& map) {
    if (map.fat || map.slices.size() != 1 || map.size >= (std::uint64_t{1} << 32)) {
        return std::nullopt;
    }
    switch (map.slices.front().format) {
        case formats::SliceFormat::kPe32:
            return ReaderOf<PeEntropyFile>(map.path, "-p");
        case formats::SliceFormat::kElf32:
            return ReaderOf<ElfEntropyFile>(map.path, "-e");
        default:
            return std::nullopt;
    }
}

}  // namespace

AnalyzedFile AnalyzeFile(const std::string& path, const Progress& progress, const std::atomic<bool>& cancel,
                         const AnalysisOptions& options) {
    AnalyzedFile result;
    formats::OpenedSource opened = formats::OpenFileSource(path);
    if (opened.source == nullptr) {
        result.map.path = path;
        result.map.status = formats::MapStatus::kOpenError;
        result.map.error = opened.error;
        return result;
    }
    CancellableSource source(*opened.source, cancel);
    auto statistics = std::make_unique<mapstats::MapStatistics>();
    std::optional<report::CurveBuilder> curve;
    if (options.curve) {
        report::CurveOptions curveOptions;
        curveOptions.points = options.curvePoints;
        curve.emplace(source.Size(), curveOptions);
    }
    ViewObserver observer(*statistics, curve ? &*curve : nullptr, progress, source.Size());
    formats::MapOptions mapOptions;
    mapOptions.observer = &observer;
    result.map = formats::MapSource(source, path, mapOptions);
    result.cancelled = cancel.load();
    if (result.map.status != formats::MapStatus::kOk) {
        return result;
    }
    result.statistics = std::move(statistics);
    if (curve) {
        if (report::CurveResult built = curve->Finish(); built.curve) {
            result.curve = std::move(built.curve);
        }
    }
    if (options.reader) {
        result.reader = KestrelReader(result.map);
    }
    return result;
}

}  // namespace kestrel::mapview
