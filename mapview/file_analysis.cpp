#include "mapview/file_analysis.h"

#include <filesystem>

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
    result.analysis = analysis::AnalyzeFile(path, analysisOptions);
    if (options.reader && result.analysis.map.status == formats::MapStatus::kOk &&
        !result.analysis.cancelled) {
        result.reader = KestrelReader(result.analysis.map);
    }
    return result;
}

}  // namespace kestrel::mapview
