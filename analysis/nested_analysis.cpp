// Embedded files mapped in turn: an embedded region's bytes are a file of their own (a sub-range of the
// source), a stream's are its decoded bytes. Each level reads the embedded bytes once more, so with depth d a
// file costs at most d + 1 reads of its size, plus the decoded bytes, which are capped per file.
#include "analysis/nested_analysis.h"

#include <algorithm>

#include "streams/stream_decode.h"

namespace kestrel::analysis {
namespace {

// The bytes [base, base + size) of another source, as a file of their own.
class RangeSource final : public formats::ByteSource {
  public:
    RangeSource(formats::ByteSource& parent, std::uint64_t base, std::uint64_t size)
        : parent_(parent), base_(base), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (offset >= size_) {
            return 0;
        }
        const std::uint64_t left = size_ - offset;
        return parent_.ReadAt(
            base_ + offset, into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left))));
    }
    bool Unchanged() override { return parent_.Unchanged(); }

  private:
    formats::ByteSource& parent_;
    std::uint64_t base_;
    std::uint64_t size_;
};

// Images, fonts, certificates and bytecode hold nothing the map reads further.
bool HoldsFiles(const formats::EmbeddedFile& file) {
    return file.family != "image" && file.family != "font" && file.family != "certificate" &&
           file.family != "code";
}

std::optional<streams::StreamFormat> StreamFormatOf(const formats::EmbeddedFile& file) {
    static constexpr streams::StreamFormat kFormats[] = {
        streams::StreamFormat::kGzip, streams::StreamFormat::kZlib,   streams::StreamFormat::kXz,
        streams::StreamFormat::kLzma, streams::StreamFormat::kZstd,   streams::StreamFormat::kBzip2,
        streams::StreamFormat::kLz4,  streams::StreamFormat::kBrotli, streams::StreamFormat::kDeflate};
    for (const streams::StreamFormat format : kFormats) {
        if (streams::StreamFormatName(format) == file.format) {
            return format;
        }
    }
    return std::nullopt;
}

}  // namespace

NestState StartNesting(const NestingOptions& options, std::uint64_t fileSize) {
    NestState state;
    state.depthLeft = options.depth;
    const std::uint64_t scaled =
        fileSize <= (UINT64_MAX - (1u << 20)) / std::max<std::uint64_t>(options.decodedPerByte, 1)
            ? (std::uint64_t{1} << 20) + fileSize * options.decodedPerByte
            : UINT64_MAX;
    state.decodedLeft = std::min(options.maxDecoded, scaled);
    return state;
}

void AnalyzeNested(formats::ByteSource& source, FileAnalysis& analysis, const AnalysisOptions& options,
                   NestState& state) {
    if (analysis.map.status != formats::MapStatus::kOk) {
        return;
    }
    AnalysisOptions inner = options;
    inner.curve.reset();
    inner.progress = nullptr;
    std::vector<NestedAnalysis> nested;
    std::vector<std::string>& warnings = analysis.map.warnings;
    ForEachRegion(analysis.map, [&](RegionId id, const formats::Region& region) {
        if (region.kind != formats::RegionKind::kEmbedded || !region.embedded ||
            !HoldsFiles(*region.embedded)) {
            return;
        }
        if (state.depthLeft == 0) {
            if (!state.depthWarned) {
                warnings.push_back("embedded files more than " + std::to_string(options.nesting.depth) +
                                   " levels deep are not mapped");
                state.depthWarned = true;
            }
            return;
        }
        NestedAnalysis item;
        item.region = id;
        item.base = region.offset;
        const std::optional<streams::StreamFormat> stream = StreamFormatOf(*region.embedded);
        --state.depthLeft;
        if (stream) {
            streams::DecodeLimits limits;
            limits.maxInput = region.size;
            limits.maxOutput = std::max<std::uint64_t>(state.decodedLeft, 1);
            limits.keepOutput = limits.maxOutput;
            const streams::StreamDecode decode = streams::TrialDecode(
                [&source](std::uint64_t at, std::span<std::uint8_t> into) { return source.ReadAt(at, into); },
                region.offset, *stream, limits);
            state.decodedLeft -= std::min<std::uint64_t>(state.decodedLeft, decode.decoded.size());
            if (decode.end == streams::StreamEnd::kOutputCap && !state.decodedWarned) {
                warnings.push_back("decoded streams reached the cap of decoded bytes per file: the " +
                                   region.embedded->format + " stream at " + std::to_string(region.offset) +
                                   " is mapped from its first " + std::to_string(decode.decoded.size()) +
                                   " decoded bytes, later streams not at all");
                state.decodedWarned = true;
            }
            if (!decode.decoded.empty()) {
                const std::unique_ptr<formats::ByteSource> decoded = formats::MemorySource(decode.decoded);
                inner.map.insideEmbedded = false;
                auto result =
                    std::make_shared<FileAnalysis>(AnalyzeLevel(*decoded, analysis.map.path, inner));
                AnalyzeNested(*decoded, *result, inner, state);
                item.decoded = true;
                item.analysis = std::move(result);
            }
        } else {
            RangeSource bytes(source, region.offset, region.size);
            inner.map.insideEmbedded = true;
            auto result = std::make_shared<FileAnalysis>(AnalyzeLevel(bytes, analysis.map.path, inner));
            AnalyzeNested(bytes, *result, inner, state);
            item.analysis = std::move(result);
        }
        ++state.depthLeft;
        if (item.analysis) {
            nested.push_back(std::move(item));
        }
    });
    analysis.nested = std::move(nested);
}

}  // namespace kestrel::analysis
