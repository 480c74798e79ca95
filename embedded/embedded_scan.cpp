// The scan: every signature's magic indexed by its first byte, so that each byte of the range is looked up
// once in a table of 256 and compared only with the magics that start with it. A candidate goes to its
// format's identifier; a confirmed hit is skipped over whole, so that what lies inside it is left to the map
// of the hit itself and hits never overlap.
#include "embedded/embedded_scan.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// The first offset from at on, before end, whose pair starts some magic (a pair needs its second byte inside
// bytes); end when there is none. A loop of its own, as most offsets start no magic.
std::size_t NextPair(const FirstByteTable& table, std::span<const std::uint8_t> bytes, std::size_t at,
                     std::size_t end) {
    const std::size_t last = std::min(end, bytes.empty() ? 0 : bytes.size() - 1);
    for (; at < last; ++at) {
        if (table.pairs[bytes[at] | std::size_t{bytes[at + 1]} << 8]) {
            return at;
        }
    }
    return end;
}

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
std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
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

// An offset whose two bytes form a pair that starts some magic, with the bytes from it on (as many as the
// longest magic, fewer at the range's end): all the scan needs to test the magics there.
struct Spot {
    std::uint64_t offset = 0;
    std::array<std::uint8_t, kLongestMagic> bytes{};
    std::uint8_t count = 0;
};

// The spots of a range (the scan's first test passed), found by worker threads in pieces ahead of the scan,
// so that the scan reads and tests only them; a piece where most offsets are spots, or that cannot be read,
// is left to the scan's own reads and look-ups.
class AheadOfScan {
  public:
    AheadOfScan(const streams::ReadAt& read, std::uint64_t offset, std::uint64_t end,
                const ScanOptions& options)
        : read_(read),
          offset_(offset),
          end_(end),
          piece_(std::max<std::uint64_t>(options.threadedPiece, 4096)),
          pieces_((end - offset + piece_ - 1) / piece_),
          ahead_(2 * std::uint64_t{options.threads}),
          found_(static_cast<std::size_t>(pieces_)) {
        const unsigned workers = static_cast<unsigned>(std::min<std::uint64_t>(options.threads, pieces_));
        for (unsigned i = 0; i < workers; ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    }
    ~AheadOfScan() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }
    AheadOfScan(const AheadOfScan&) = delete;
    AheadOfScan& operator=(const AheadOfScan&) = delete;

    // The spots in [from, to), in order, into `into`; false when the scan must look at every offset.
    bool Candidates(std::uint64_t from, std::uint64_t to, std::vector<Spot>& into) {
        into.clear();
        while (from < to) {
            const std::uint64_t index = (from - offset_) / piece_;
            const Found& found = Wait(index);
            if (found.dense) {
                return false;
            }
            const auto before = [](const Spot& spot, std::uint64_t at) { return spot.offset < at; };
            const auto first = std::lower_bound(found.offsets.begin(), found.offsets.end(), from, before);
            const auto last = std::lower_bound(first, found.offsets.end(), to, before);
            into.insert(into.end(), first, last);
            from = std::min(to, offset_ + (index + 1) * piece_);
        }
        return true;
    }

  private:
    struct Found {
        bool done = false;
        bool dense = false;
        std::vector<Spot> offsets;
    };

    const Found& Wait(std::uint64_t index) {
        std::unique_lock lock(mutex_);
        if (index > scanned_) {
            scanned_ = index;
            room_.notify_all();
        }
        ready_.wait(lock, [&] { return found_[static_cast<std::size_t>(index)].done; });
        // Pieces before this one are not asked for again.
        for (; released_ < index; ++released_) {
            found_[static_cast<std::size_t>(released_)].offsets = {};
        }
        return found_[static_cast<std::size_t>(index)];
    }

    void Work() {
        const FirstByteTable& table = Table();
        std::vector<std::uint8_t> bytes;
        for (;;) {
            std::uint64_t index = 0;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return stop_ || next_ == pieces_ || next_ < scanned_ + ahead_; });
                if (stop_ || next_ == pieces_) {
                    return;
                }
                index = next_++;
            }
            const std::uint64_t from = offset_ + index * piece_;
            const std::uint64_t to = std::min(end_, from + piece_);
            // The longest magic more, for the spots at the piece's end.
            bytes.resize(static_cast<std::size_t>(std::min(end_ - to, kLongestMagic) + (to - from)));
            Found found;
            found.done = true;
            found.dense = std::min(read_(from, bytes), bytes.size()) != bytes.size();
            for (std::size_t at = 0; !found.dense && at < to - from && at + 1 < bytes.size(); ++at) {
                if (table.pairs[bytes[at] | std::size_t{bytes[at + 1]} << 8]) {
                    Spot& spot = found.offsets.emplace_back();
                    spot.offset = from + at;
                    spot.count =
                        static_cast<std::uint8_t>(std::min<std::size_t>(kLongestMagic, bytes.size() - at));
                    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), spot.count,
                                spot.bytes.begin());
                    found.dense = found.offsets.size() > bytes.size() / 256;
                }
            }
            if (found.dense) {
                found.offsets = {};
            }
            {
                const std::lock_guard lock(mutex_);
                found_[static_cast<std::size_t>(index)] = std::move(found);
            }
            ready_.notify_all();
        }
    }

    const streams::ReadAt& read_;
    std::uint64_t offset_;
    std::uint64_t end_;
    std::uint64_t piece_;
    std::uint64_t pieces_;
    std::uint64_t ahead_;  // pieces found at most this far ahead of the one the scan is in
    std::mutex mutex_;
    std::condition_variable room_;
    std::condition_variable ready_;
    std::vector<Found> found_;
    std::uint64_t next_ = 0;
    std::uint64_t scanned_ = 0;
    std::uint64_t released_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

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
    std::unique_ptr<AheadOfScan> ahead;
    if (options.threads > 1 && end - offset >= options.threadedFrom && end - offset > options.threadedPiece) {
        ahead = std::make_unique<AheadOfScan>(read, offset, end, options);
    }
    // Tests the magics that may start at magicAt, bytes[here] on being the bytes from there: takes the first
    // confirmed hit. Most offsets start no magic: one look-up of the pair they start each.
    const auto tryAt = [&](std::span<const std::uint8_t> bytes, std::size_t here, std::uint64_t magicAt) {
        if (here + 1 >= bytes.size() || !table.pairs[bytes[here] | std::size_t{bytes[here + 1]} << 8]) {
            return;
        }
        const ByteView window(bytes.data(), bytes.size());
        const std::uint32_t word = WordAt(bytes, here);
        for (const Candidate& candidate : table.entries[bytes[here]]) {
            const Signature* signature = candidate.signature;
            if ((word & candidate.mask) != candidate.prefix || magicAt - offset < signature->magicOffset ||
                (signature->magic.size() > 4 && !MagicAt(window, here, signature->magic))) {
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
    };
    const auto full = [&] {
        if (result.hits.size() < options.maxHits) {
            return false;
        }
        result.warnings.push_back("the scan stopped at " + std::to_string(options.maxHits) +
                                  " embedded files");
        return true;
    };
    std::vector<Spot> spots;
    for (std::uint64_t windowAt = offset; windowAt < end && result.hits.size() < options.maxHits;) {
        // Each window overlaps the next by the longest magic, so that no magic is cut.
        const std::uint64_t want = std::min(kWindow + kLongestMagic, end - windowAt);
        const std::uint64_t whole = std::min(kWindow, want);
        if (ahead != nullptr && ahead->Candidates(std::max(claimed, windowAt), windowAt + whole, spots)) {
            // Only the spots, each with its own bytes; past a hit the next is the first at or after its end.
            for (const Spot& spot : spots) {
                if (spot.offset >= claimed) {
                    tryAt(std::span(spot.bytes.data(), spot.count), 0, spot.offset);
                    if (full()) {
                        break;
                    }
                }
            }
            windowAt = std::max(windowAt + whole, claimed);
            continue;
        }
        buffer.resize(static_cast<std::size_t>(want));
        buffer.resize(std::min(read(windowAt, buffer), buffer.size()));
        if (buffer.empty()) {
            break;
        }
        const std::uint64_t scanned = std::min<std::uint64_t>(kWindow, buffer.size());
        for (std::uint64_t at = std::max(claimed, windowAt) - windowAt; at < scanned; ++at) {
            at = NextPair(table, buffer, static_cast<std::size_t>(at), static_cast<std::size_t>(scanned));
            if (at == scanned) {
                break;
            }
            tryAt(buffer, static_cast<std::size_t>(at), windowAt + at);
            if (claimed > windowAt + at + 1) {
                // Skip what the hit covers; the loop's own step moves on by one from here.
                at = std::min(claimed - windowAt, scanned) - 1;
            }
            if (full()) {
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
