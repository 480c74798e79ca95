// Embedded files mapped in turn: an embedded region's bytes are a file of their own (a sub-range of the
// source), a stream's are its decoded bytes. Each level reads the embedded bytes once more, so with depth d a
// file costs at most d + 1 reads of its size, plus the decoded bytes, which are capped per file.
#include "analysis/nested_analysis.h"

#include "analysis/identified_content.h"

#include <algorithm>

#include "containers/archive_entries.h"
#include "core/stats/thresholds.h"
#include "embedded/embedded_scan.h"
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

// Images, fonts, certificates and bytecode hold nothing the map reads further, but a PKCS#7 signedData holds
// its signers' certificates; an archive's entry that is bytecode (an APK's classes.dex, a JAR's classes) is
// mapped by its reader.
bool HoldsFiles(const formats::EmbeddedFile& file) {
    return file.family != "image" && file.family != "font" &&
           (file.family != "certificate" || file.format == "PKCS#7") &&
           (file.family != "code" || file.entry.has_value());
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

streams::ReadAt ReaderOf(formats::ByteSource& source) {
    return [&source](std::uint64_t at, std::span<std::uint8_t> into) { return source.ReadAt(at, into); };
}

// The region an archive's entry takes in the archive's own map, named by its path and by what its content
// is, where a signature at its first byte confirms it.
formats::Region EntryRegion(formats::ByteSource& archive, const containers::ArchiveEntry& entry,
                            std::size_t number, std::string_view archiveFormat, std::uint64_t packedAt) {
    formats::Region region;
    region.kind = formats::RegionKind::kEmbedded;
    region.name = entry.name;
    // Entries packed together take no bytes of their own: they stand, empty, where the packed data starts.
    region.offset = entry.placed ? entry.offset : packedAt;
    region.size = entry.placed ? entry.extent : 0;
    const std::optional<embedded::Hit> hit =
        entry.stored
            ? embedded::IdentifyAt(ReaderOf(archive), entry.offset, entry.size)
            : embedded::IdentifyAt(streams::ViewReader(ByteView(entry.content.data(), entry.content.size())),
                                   0, entry.content.size());
    formats::EmbeddedFile file;
    file.format = hit ? std::string(hit->format) : "file";
    file.family = hit ? std::string(embedded::HitKindName(hit->kind)) : "file";
    file.detail = (hit && !hit->detail.empty() ? hit->detail + "; " : std::string()) +
                  std::string(archiveFormat) + " entry, " + entry.method;
    file.sizeAtLeast = entry.cut;
    if (!entry.stored) {
        file.decodedSize = entry.size;
    }
    file.entry = number;
    file.entryDecoded = !entry.stored;
    region.embedded = std::move(file);
    return region;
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

namespace {

void NestRegions(formats::ByteSource& source, FileAnalysis& analysis, const AnalysisOptions& options,
                 NestState& state, const containers::ArchiveListing* listing);
void ExpectArchivedContent(FileAnalysis& analysis);

// The analysis of bytes that are one embedded file (its own bytes, or a stream's or an entry's decoded
// ones): an archive libarchive reads is laid out by its entries, anything else is mapped and scanned.
std::shared_ptr<FileAnalysis> AnalyzeEmbedded(formats::ByteSource& bytes, const std::string& path,
                                              AnalysisOptions inner, NestState& state,
                                              const formats::EmbeddedFile* file) {
    inner.map.entries.reset();
    inner.map.insideEmbedded = file != nullptr;
    // An archive's later entries and a UBI image's later erase blocks (each with its own headers) are parts
    // of it, not files inside it.
    inner.map.archiveFormat =
        file != nullptr && (file->family == "archive" || file->format == "UBI") ? file->format : "";
    if (file == nullptr || !containers::ReadsArchive(file->format)) {
        auto result = std::make_shared<FileAnalysis>(AnalyzeLevel(bytes, path, inner));
        NestRegions(bytes, *result, inner, state, nullptr);
        ExpectArchivedContent(*result);
        return result;
    }
    containers::ArchiveLimits limits;
    limits.maxDecoded = state.decodedLeft;
    const containers::ArchiveListing listing =
        containers::ListArchive(ReaderOf(bytes), bytes.Size(), file->format, limits);
    state.decodedLeft -= std::min(state.decodedLeft, listing.decoded);
    // An archive libarchive could not read at all is scanned as before.
    if (!listing.entries.empty() || (listing.opened && listing.warnings.empty())) {
        std::vector<formats::Region> entries;
        for (std::size_t i = 0; i < listing.entries.size(); ++i) {
            entries.push_back(EntryRegion(bytes, listing.entries[i], i, file->format, listing.packedAt));
        }
        // The map takes them in offset order (a file system's files need not lie in its directories' order),
        // the empty ones first where a file starts at the same place.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const formats::Region& a, const formats::Region& b) {
                             return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
                         });
        inner.map.entries = std::move(entries);
    }
    auto result = std::make_shared<FileAnalysis>(AnalyzeLevel(bytes, path, inner));
    std::vector<std::string>& warnings = result->map.warnings;
    warnings.insert(warnings.end(), listing.warnings.begin(), listing.warnings.end());
    NestRegions(bytes, *result, inner, state, &listing);
    return result;
}

void NestRegions(formats::ByteSource& source, FileAnalysis& analysis, const AnalysisOptions& options,
                 NestState& state, const containers::ArchiveListing* listing) {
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
        const formats::EmbeddedFile& file = *region.embedded;
        const containers::ArchiveEntry* entry =
            listing != nullptr && file.entry && *file.entry < listing->entries.size()
                ? &listing->entries[static_cast<std::size_t>(*file.entry)]
                : nullptr;
        const std::optional<streams::StreamFormat> stream =
            entry == nullptr ? StreamFormatOf(file) : std::nullopt;
        --state.depthLeft;
        if (entry != nullptr && !entry->stored) {
            if (!entry->content.empty()) {
                const std::unique_ptr<formats::ByteSource> decoded = formats::MemorySource(entry->content);
                item.analysis = AnalyzeEmbedded(*decoded, analysis.map.path, inner, state, &file);
                item.decoded = true;
            }
        } else if (stream) {
            streams::DecodeLimits limits;
            limits.maxInput = region.size;
            limits.maxOutput = std::max<std::uint64_t>(state.decodedLeft, 1);
            limits.keepOutput = limits.maxOutput;
            const streams::StreamDecode decode =
                streams::TrialDecode(ReaderOf(source), region.offset, *stream, limits);
            state.decodedLeft -= std::min<std::uint64_t>(state.decodedLeft, decode.decoded.size());
            if (decode.end == streams::StreamEnd::kOutputCap && !state.decodedWarned) {
                warnings.push_back("decoded streams reached the cap of decoded bytes per file: the " +
                                   file.format + " stream at " + std::to_string(region.offset) +
                                   " is mapped from its first " + std::to_string(decode.decoded.size()) +
                                   " decoded bytes, later streams not at all");
                state.decodedWarned = true;
            }
            if (!decode.decoded.empty()) {
                const std::unique_ptr<formats::ByteSource> decoded = formats::MemorySource(decode.decoded);
                item.analysis = AnalyzeEmbedded(*decoded, analysis.map.path, inner, state, nullptr);
                item.decoded = true;
            }
        } else {
            RangeSource bytes(source, region.offset, region.size);
            item.analysis = AnalyzeEmbedded(bytes, analysis.map.path, inner, state, &file);
        }
        ++state.depthLeft;
        if (item.analysis) {
            nested.push_back(std::move(item));
        }
    });
    analysis.nested = std::move(nested);
}

// A level's findings that the maps of its embedded files explain: a stretch of a zip region runs across
// entries and the headers between them, so it is expected where the bytes of it that no identified content of
// the embedded file's own map holds (compressed entries, streams, images, fonts, certificates) are too few to
// be a finding of their own. The headline is made again from the file's own judgement.
void ExpectArchivedContent(FileAnalysis& analysis) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> compressed;
    for (const NestedAnalysis& nested : analysis.nested) {
        if (nested.decoded) {
            continue;
        }
        for (const IdentifiedContent& content : IdentifiedContentOf(nested.analysis->map)) {
            if (content.offset <= UINT64_MAX - nested.base &&
                content.size <= UINT64_MAX - nested.base - content.offset) {
                compressed.emplace_back(nested.base + content.offset,
                                        nested.base + content.offset + content.size);
            }
        }
    }
    if (compressed.empty()) {
        return;
    }
    bool changed = false;
    for (Finding& finding : analysis.findings) {
        if (finding.expected) {
            continue;
        }
        const std::uint64_t end = finding.offset + finding.size;
        std::uint64_t held = 0;
        for (const auto& [begin, stop] : compressed) {
            const std::uint64_t from = std::max(begin, finding.offset);
            const std::uint64_t to = std::min(stop, end);
            held += to > from ? to - from : 0;
        }
        if (finding.size - std::min(held, finding.size) >= stats::kMinimumEvidenceLength) {
            continue;
        }
        finding.expected = true;
        finding.why = finding.headline +
                      ": content that the embedded file's own map identifies (compressed " +
                      "entries, streams, images)";
        changed = true;
    }
    if (changed) {
        analysis.file.judgement = Headline(analysis.ownJudgement, analysis.findings);
    }
}

}  // namespace

void AnalyzeNested(formats::ByteSource& source, FileAnalysis& analysis, const AnalysisOptions& options,
                   NestState& state) {
    NestRegions(source, analysis, options, state, nullptr);
    ExpectArchivedContent(analysis);
}

}  // namespace kestrel::analysis
