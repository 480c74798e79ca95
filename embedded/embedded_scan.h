#pragma once

// The signature scan: finds files and streams embedded in a stretch of bytes (a raw file, a gap, an overlay,
// a high-entropy stretch) and identifies each, checked beyond its magic before it counts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_view.h"
#include "streams/stream_decode.h"

namespace kestrel::embedded {

// What kind of thing a hit is; its format names it exactly.
enum class HitKind : std::uint8_t {
    kExecutable,   // ELF, PE, Mach-O, fat Mach-O
    kStream,       // a compressed stream
    kArchive,      // zip, tar, cpio, 7z
    kFileSystem,   // squashfs, cramfs, ext2/3/4, UBI
    kFirmware,     // uImage, device tree, Android boot image
    kImage,        // PNG, JPEG, GIF
    kFont,         // TrueType/OpenType, WOFF, WOFF2
    kCertificate,  // DER X.509 certificate, PKCS#7 signed data
    kCode,         // Java class, DEX, WebAssembly
};

// "executable", "stream", "archive", "file system", "firmware", "image", "font", "certificate", "code".
std::string_view HitKindName(HitKind kind);

struct Hit {
    std::string_view format;  // a stable name: "ELF", "gzip", "zip", "squashfs", "PNG", "X.509", ...
    HitKind kind = HitKind::kExecutable;
    std::uint64_t offset = 0;  // from the start of the bytes scanned' source (absolute)
    std::uint64_t size = 0;    // its extent; a lower bound when atLeast
    bool atLeast = false;      // the end is not known (a stream decoded up to a cap, a cut file)
    std::string detail;        // what the headers say, in a few words ("AArch64, little-endian")
    // The trial decode of a compressed stream (its decoded bytes kept up to the scan's keepOutput).
    std::optional<streams::StreamDecode> stream;
};

struct ScanOptions {
    std::size_t maxHits = 4096;
    // Each stream's trial decode; its output cap is also drawn from decodeBudget.
    streams::DecodeLimits decode;
    // The output all trial decodes of one scan may produce together, so that a stretch of many streams costs
    // a bounded multiple of its size.
    std::uint64_t decodeBudget = std::uint64_t{256} << 20;
    // Hits of this format are not taken (the scan goes on inside them): within an archive's own bytes, its
    // later entries' headers are parts of it.
    std::string_view skipFormat;
    // A range of at least threadedFrom bytes has the bytes that may start a magic looked for ahead of the
    // scan, in pieces of 8 MiB on this many threads (read concurrently through read); the hits are the same.
    unsigned threads = 1;
    std::uint64_t threadedFrom = std::uint64_t{64} << 20;
    std::uint64_t threadedPiece = std::uint64_t{8} << 20;
};

struct ScanResult {
    std::vector<Hit> hits;  // in offset order, none overlapping another
    std::vector<std::string> warnings;
    std::uint64_t decoded = 0;  // what the trial decodes produced, confirmed or not: the budget spent
};

// Scans [offset, offset + length) of the bytes read through read. Hits lie wholly inside the range.
ScanResult ScanRange(const streams::ReadAt& read, std::uint64_t offset, std::uint64_t length,
                     const ScanOptions& options = {});
// What starts at offset, inside [offset, offset + length): the hit a scan would take at that first byte, if a
// signature there is confirmed. Costs one identifier's reads and trial decode, not a scan.
std::optional<Hit> IdentifyAt(const streams::ReadAt& read, std::uint64_t offset, std::uint64_t length,
                              const ScanOptions& options = {});
// An entry of a cpio archive (newc or odc), as the signature scan's walk of its headers finds it.
struct CpioEntry {
    std::string name;
    std::uint64_t mode = 0;  // st_mode: its type in the bits 0170000
    std::uint64_t data = 0;  // where its data lies, from the archive's start
    std::uint64_t size = 0;
};

// The entries of the cpio archive at the start of [0, length), up to maxEntries, while its headers hold.
std::vector<CpioEntry> CpioEntries(const streams::ReadAt& read, std::uint64_t length, std::size_t maxEntries);

// Scans all of bytes; offsets are from their start.
ScanResult ScanBytes(ByteView bytes, const ScanOptions& options = {});

}  // namespace kestrel::embedded
