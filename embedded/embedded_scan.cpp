// The scan: every signature's magic indexed by its first byte, so that each byte of the range is looked up
// once in a table of 256 and compared only with the magics that start with it. A candidate goes to its
// format's identifier; a confirmed hit is skipped over whole, so that what lies inside it is left to the map
// of the hit itself and hits never overlap.
#include "embedded/embedded_scan.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <string>
#include <vector>

#include "embedded/identify.h"

namespace kestrel::embedded {
namespace {

using detail::Identified;
using detail::Probe;
using detail::ScanContext;

using Identifier = std::optional<Identified> (*)(Probe&, ScanContext&);

struct Signature {
    std::string_view format;
    HitKind kind;
    std::uint32_t magicOffset;  // where the magic lies from the start of the file it belongs to
    std::string_view magic;
    Identifier identify;
};

template <streams::StreamFormat format>
std::optional<Identified> Stream(Probe& probe, ScanContext& context) {
    return detail::IdentifyStream(probe, context, format);
}

using namespace std::string_view_literals;

// zlib is looked for only with the headers zlib itself writes (a 32 KiB window at its four levels), and
// lzma-alone with the properties every encoder uses by default, so that random bytes seldom reach a trial
// decode.
const Signature kSignatures[] = {
    {"ELF", HitKind::kExecutable, 0,
     "\x7F"
     "ELF"sv,
     detail::IdentifyElf},
    {"PE", HitKind::kExecutable, 0, "MZ"sv, detail::IdentifyPe},
    {"Mach-O", HitKind::kExecutable, 0, "\xFE\xED\xFA\xCE"sv, detail::IdentifyMachO},
    {"Mach-O", HitKind::kExecutable, 0, "\xCE\xFA\xED\xFE"sv, detail::IdentifyMachO},
    {"Mach-O", HitKind::kExecutable, 0, "\xFE\xED\xFA\xCF"sv, detail::IdentifyMachO},
    {"Mach-O", HitKind::kExecutable, 0, "\xCF\xFA\xED\xFE"sv, detail::IdentifyMachO},
    {"fat Mach-O", HitKind::kExecutable, 0, "\xCA\xFE\xBA\xBE"sv, detail::IdentifyFat},
    {"gzip", HitKind::kStream, 0, "\x1F\x8B\x08"sv, Stream<streams::StreamFormat::kGzip>},
    {"zlib", HitKind::kStream, 0, "\x78\x01"sv, Stream<streams::StreamFormat::kZlib>},
    {"zlib", HitKind::kStream, 0, "\x78\x5E"sv, Stream<streams::StreamFormat::kZlib>},
    {"zlib", HitKind::kStream, 0, "\x78\x9C"sv, Stream<streams::StreamFormat::kZlib>},
    {"zlib", HitKind::kStream, 0, "\x78\xDA"sv, Stream<streams::StreamFormat::kZlib>},
    {"xz", HitKind::kStream, 0,
     "\xFD"
     "7zXZ\0"sv,
     Stream<streams::StreamFormat::kXz>},
    {"lzma", HitKind::kStream, 0, "\x5D\0\0"sv, Stream<streams::StreamFormat::kLzma>},
    {"zstd", HitKind::kStream, 0, "\x28\xB5\x2F\xFD"sv, Stream<streams::StreamFormat::kZstd>},
    {"bzip2", HitKind::kStream, 0, "BZh"sv, Stream<streams::StreamFormat::kBzip2>},
    {"lz4", HitKind::kStream, 0, "\x04\x22\x4D\x18"sv, Stream<streams::StreamFormat::kLz4>},
    {"zip", HitKind::kArchive, 0, "PK\x03\x04"sv, detail::IdentifyZip},
    {"zip", HitKind::kArchive, 0, "PK\x05\x06"sv, detail::IdentifyZip},
    {"tar", HitKind::kArchive, 257, "ustar"sv, detail::IdentifyTar},
    {"cpio", HitKind::kArchive, 0, "07070"sv, detail::IdentifyCpioNewc},
    {"cpio", HitKind::kArchive, 0, "070707"sv, detail::IdentifyCpioOdc},
    {"7z", HitKind::kArchive, 0, "7z\xBC\xAF\x27\x1C"sv, detail::Identify7z},
    {"squashfs", HitKind::kFileSystem, 0, "hsqs"sv, detail::IdentifySquashfs},
    {"cramfs", HitKind::kFileSystem, 0, "\x45\x3D\xCD\x28"sv, detail::IdentifyCramfs},
    {"cramfs", HitKind::kFileSystem, 0, "\x28\xCD\x3D\x45"sv, detail::IdentifyCramfs},
    {"ext2", HitKind::kFileSystem, 1080, "\x53\xEF"sv, detail::IdentifyExt},
    {"UBI", HitKind::kFileSystem, 0, "UBI#"sv, detail::IdentifyUbi},
    {"ISO 9660", HitKind::kFileSystem, 32769, "CD001"sv, detail::IdentifyIso9660},
    {"uImage", HitKind::kFirmware, 0, "\x27\x05\x19\x56"sv, detail::IdentifyUImage},
    {"device tree", HitKind::kFirmware, 0, "\xD0\x0D\xFE\xED"sv, detail::IdentifyDeviceTree},
    {"Android boot image", HitKind::kFirmware, 0, "ANDROID!"sv, detail::IdentifyAndroidBoot},
    {"PNG", HitKind::kImage, 0, "\x89PNG\r\n\x1A\n"sv, detail::IdentifyPng},
    {"JPEG", HitKind::kImage, 0, "\xFF\xD8\xFF"sv, detail::IdentifyJpeg},
    {"GIF", HitKind::kImage, 0, "GIF8"sv, detail::IdentifyGif},
    {"TrueType", HitKind::kFont, 0, "\0\x01\0\0"sv, detail::IdentifySfnt},
    {"OpenType", HitKind::kFont, 0, "OTTO"sv, detail::IdentifySfnt},
    {"TrueType", HitKind::kFont, 0, "true"sv, detail::IdentifySfnt},
    {"WOFF", HitKind::kFont, 0, "wOFF"sv, detail::IdentifyWoff},
    {"WOFF2", HitKind::kFont, 0, "wOF2"sv, detail::IdentifyWoff},
    {"X.509", HitKind::kCertificate, 0, "\x30\x82"sv, detail::IdentifyDer},
    {"X.509", HitKind::kCertificate, 0, "\x30\x83"sv, detail::IdentifyDer},
    {"DEX", HitKind::kCode, 0, "dex\n"sv, detail::IdentifyDex},
    {"WebAssembly", HitKind::kCode, 0, "\0asm"sv, detail::IdentifyWasm},
};

constexpr std::uint64_t kLongestMagic = 8;

// A signature as the scan compares it: the first (up to) four bytes of its magic as a little-endian word and
// the mask of those bytes, so that one compare refuses most candidates.
struct Candidate {
    const Signature* signature;
    std::uint32_t prefix;
    std::uint32_t mask;
};

// For each byte value, the signatures whose magic starts with it; and for each pair of bytes (the first in
// the low 8 bits), whether any magic starts with it: a bit set of 8 KiB that stays in the first-level cache.
struct FirstByteTable {
    std::array<std::vector<Candidate>, 256> entries;
    std::bitset<65536> pairs;
    FirstByteTable() {
        for (const Signature& signature : kSignatures) {
            Candidate candidate{&signature, 0, 0};
            for (std::size_t i = 0; i < std::min<std::size_t>(4, signature.magic.size()); ++i) {
                candidate.prefix |= std::uint32_t{static_cast<std::uint8_t>(signature.magic[i])} << (8 * i);
                candidate.mask |= std::uint32_t{0xFF} << (8 * i);
            }
            const std::uint8_t first = static_cast<std::uint8_t>(signature.magic[0]);
            entries[first].push_back(candidate);
            // Every magic is at least two bytes long.
            pairs.set(first | std::size_t{static_cast<std::uint8_t>(signature.magic[1])} << 8);
        }
    }
};

const FirstByteTable& Table() {
    static const FirstByteTable table;
    return table;
}

bool MagicAt(ByteView window, std::uint64_t at, std::string_view magic) {
    const ByteView bytes = window.Clip(at, magic.size());
    return bytes.size() == magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.span().begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The four bytes at at as a little-endian word, zeros past the end of the window.
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
        word |= std::uint32_t{bytes[at + i]} << (8 * i);
    }
    return word;
}

Hit MakeHit(const Signature& signature, std::uint64_t start, Identified&& found) {
    Hit hit;
    hit.format = found.format.empty() ? signature.format : found.format;
    hit.kind = found.format.empty() ? signature.kind : found.kind;
    hit.offset = start;
    hit.size = found.size;
    hit.atLeast = found.atLeast;
    hit.detail = std::move(found.detail);
    hit.stream = std::move(found.stream);
    return hit;
}

}  // namespace

std::string_view HitKindName(HitKind kind) {
    switch (kind) {
        case HitKind::kExecutable:
            return "executable";
        case HitKind::kStream:
            return "stream";
        case HitKind::kArchive:
            return "archive";
        case HitKind::kFileSystem:
            return "file system";
        case HitKind::kFirmware:
            return "firmware";
        case HitKind::kImage:
            return "image";
        case HitKind::kFont:
            return "font";
        case HitKind::kCertificate:
            return "certificate";
        case HitKind::kCode:
            return "code";
    }
    return "unknown";
}

ScanResult ScanRange(const streams::ReadAt& read, std::uint64_t offset, std::uint64_t length,
                     const ScanOptions& options) {
    ScanResult result;
    ScanContext context{options, options.decodeBudget};
    const std::uint64_t end = length <= UINT64_MAX - offset ? offset + length : UINT64_MAX;
    const FirstByteTable& table = Table();
    constexpr std::uint64_t kWindow = 1 << 20;
    std::vector<std::uint8_t> buffer;
    // Hits end here or before: a candidate that starts before it lies inside an earlier hit.
    std::uint64_t claimed = offset;
    bool budgetSpent = false;
    for (std::uint64_t windowAt = offset; windowAt < end && result.hits.size() < options.maxHits;) {
        // Each window overlaps the next by the longest magic, so that no magic is cut.
        const std::uint64_t want = std::min(kWindow + kLongestMagic, end - windowAt);
        buffer.resize(static_cast<std::size_t>(want));
        buffer.resize(std::min(read(windowAt, buffer), buffer.size()));
        if (buffer.empty()) {
            break;
        }
        const ByteView window(buffer.data(), buffer.size());
        const std::uint64_t scanned = std::min<std::uint64_t>(kWindow, buffer.size());
        for (std::uint64_t at = std::max(claimed, windowAt) - windowAt; at < scanned; ++at) {
            // Most bytes start no magic: one look-up of the pair they start each.
            const std::size_t here = static_cast<std::size_t>(at);
            if (here + 1 >= buffer.size() ||
                !table.pairs[buffer[here] | std::size_t{buffer[here + 1]} << 8]) {
                continue;
            }
            const std::uint32_t word = WordAt(buffer, static_cast<std::size_t>(at));
            for (const Candidate& candidate : table.entries[buffer[static_cast<std::size_t>(at)]]) {
                const Signature* signature = candidate.signature;
                const std::uint64_t magicAt = windowAt + at;
                if ((word & candidate.mask) != candidate.prefix ||
                    magicAt - offset < signature->magicOffset ||
                    (signature->magic.size() > 4 && !MagicAt(window, at, signature->magic))) {
                    continue;
                }
                const std::uint64_t start = magicAt - signature->magicOffset;
                if (start < claimed) {
                    continue;
                }
                Probe probe(read, start, end);
                std::optional<Identified> found = signature->identify(probe, context);
                budgetSpent = budgetSpent || context.budgetLeft == 0;
                if (!found || found->size == 0 ||
                    (!options.skipFormat.empty() &&
                     (found->format.empty() ? signature->format : found->format) == options.skipFormat)) {
                    continue;
                }
                result.hits.push_back(MakeHit(*signature, start, std::move(*found)));
                claimed = start + found->size;
                break;
            }
            if (claimed > windowAt + at + 1) {
                // Skip what the hit covers; the loop's own step moves on by one from here.
                at = std::min(claimed - windowAt, scanned) - 1;
            }
            if (result.hits.size() >= options.maxHits) {
                result.warnings.push_back("the scan stopped at " + std::to_string(options.maxHits) +
                                          " embedded files");
                break;
            }
        }
        windowAt = std::max(windowAt + scanned, claimed);
    }
    result.decoded = options.decodeBudget - context.budgetLeft;
    if (budgetSpent) {
        result.warnings.push_back("the trial decodes reached their budget of " +
                                  std::to_string(options.decodeBudget) +
                                  " decoded bytes: streams after that were not checked");
    }
    return result;
}

std::optional<Hit> IdentifyAt(const streams::ReadAt& read, std::uint64_t offset, std::uint64_t length,
                              const ScanOptions& options) {
    // Most magics lie in the first bytes (ext's at 1080); one further on (ISO 9660's) is read on its own.
    constexpr std::uint64_t kHead = 1088;
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min(kHead, length)));
    head.resize(std::min(read(offset, head), head.size()));
    const ByteView window(head.data(), head.size());
    const std::uint64_t end = length <= UINT64_MAX - offset ? offset + length : UINT64_MAX;
    ScanContext context{options, options.decodeBudget};
    std::vector<std::uint8_t> far;
    for (const Signature& signature : kSignatures) {
        const std::uint64_t magicEnd = signature.magicOffset + signature.magic.size();
        if (magicEnd > length) {
            continue;
        }
        if (magicEnd > head.size()) {
            far.resize(signature.magic.size());
            far.resize(std::min(read(offset + signature.magicOffset, far), far.size()));
            if (!MagicAt(ByteView(far.data(), far.size()), 0, signature.magic)) {
                continue;
            }
        } else if (!MagicAt(window, signature.magicOffset, signature.magic)) {
            continue;
        }
        Probe probe(read, offset, end);
        std::optional<Identified> found = signature.identify(probe, context);
        if (!found || found->size == 0) {
            continue;
        }
        return MakeHit(signature, offset, std::move(*found));
    }
    return std::nullopt;
}

ScanResult ScanBytes(ByteView bytes, const ScanOptions& options) {
    return ScanRange(streams::ViewReader(bytes), 0, bytes.size(), options);
}

}  // namespace kestrel::embedded
