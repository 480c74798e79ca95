#include "mapview/file_analysis.h"

#include <filesystem>
#include <memory>

#include "formats/byte_source.h"

#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"

namespace kestrel::mapview {
namespace {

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

// Every read of the file, whichever part of the analysis makes it, comes back empty once the flag is set:
// Cancel then ends the analysis at its next read.
class StopWhenCancelled final : public formats::ByteSource {
  public:
    StopWhenCancelled(std::unique_ptr<formats::ByteSource> inner, const std::atomic<bool>& cancel)
        : inner_(std::move(inner)), cancel_(cancel) {}
    std::uint64_t Size() const override { return inner_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return cancel_.load(std::memory_order_relaxed) ? 0 : inner_->ReadAt(offset, into);
    }
    bool Unchanged() override { return inner_->Unchanged(); }

  private:
    std::unique_ptr<formats::ByteSource> inner_;
    const std::atomic<bool>& cancel_;
};

}  // namespace

AnalyzedFile AnalyzeFile(const std::string& path, const Progress& progress, const std::atomic<bool>& cancel,
                         const AnalysisOptions& options) {
    analysis::AnalysisOptions analysisOptions;
    if (options.curve) {
        analysis::CurveOptions curve;
        curve.points = options.curvePoints;
        analysisOptions.curve = curve;
    }
    analysisOptions.cancel = &cancel;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    const std::uint64_t total = ec ? 0 : static_cast<std::uint64_t>(size);
    std::uint64_t reported = 0;
    if (progress) {
        // At most a few hundred calls over any file.
        analysisOptions.progress = [&](std::uint64_t done) {
            if (done - reported >= total / 256 || done == total) {
                reported = done;
                progress(done, total);
            }
        };
    }
    AnalyzedFile result;
    formats::OpenedSource opened = formats::OpenFileSource(path);
    if (opened.source != nullptr) {
        opened.source = std::make_unique<StopWhenCancelled>(std::move(opened.source), cancel);
    }
    result.analysis = analysis::AnalyzeOpened(std::move(opened), path, analysisOptions);
    // A pass that ended early for the flag, wherever the analysis noticed it.
    if (cancel.load() && result.analysis.map.status != formats::MapStatus::kOk) {
        result.analysis.cancelled = true;
    }
    if (options.reader && result.analysis.map.status == formats::MapStatus::kOk &&
        !result.analysis.cancelled) {
        result.reader = KestrelReader(result.analysis.map);
    }
    return result;
}

}  // namespace kestrel::mapview
