#pragma once

// The region map of a file: which bytes are headers, tables, sections, segments, certificates, overlay or
// nothing at all, for ELF32/ELF64, PE32/PE32+, COFF objects and Mach-O (thin and fat), each region with the
// entropy of its bytes. One plain model, read alike by the map command, the statistics, the report and the
// Python module; the readers that fill it are private to this library.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_view.h"
#include "formats/byte_source.h"

namespace kestrel::formats {

enum class RegionKind {
    kHeader,
    kTable,
    kSection,
    kSegment,
    kCertificate,
    kOverlay,
    kGap,
    kRaw,
    kEmbedded,
    kResource
};
enum class SliceFormat {
    kElf32,
    kElf64,
    kPe32,
    kPe32Plus,
    kCoff,
    kMachO32,
    kMachO64,
    kJavaClass,
    kWasm,
    kDex,
    kRaw
};
enum class MapStatus { kOk, kOpenError, kReadError };

// What a region of kind embedded holds: a file or stream found by its signature in bytes no format explained
// (a raw file, a gap, an overlay) and confirmed by its fields.
struct EmbeddedFile {
    std::string format;  // "ELF", "gzip", "zip", "squashfs", "PNG", "X.509", "Java class", ...
    std::string family;  // "executable", "stream", "archive", "file system", "firmware", "image", "font",
                         // "certificate", "code"
    std::string detail;  // what its headers say, in a few words
    bool sizeAtLeast = false;  // the end is not known: the stretch, a cap or damage stopped it
    std::optional<std::uint64_t> decodedSize;  // a stream's decoded bytes (a lower bound when sizeAtLeast)
    // An archive's entry: its number among the archive's entries with content, and whether its content was
    // decoded (it lies compressed in the region, or packed with others where the region is empty).
    std::optional<std::uint64_t> entry;
    bool entryDecoded = false;
};

struct Region {
    RegionKind kind = RegionKind::kRaw;
    // The name's bytes as the file holds them (each byte one character of that code), "__TEXT,__text" for
    // Mach-O sections; a name the format does not give is the reader's own ("ELF header", "LOAD").
    std::string name;
    bool nameTruncated = false;  // the name was cut: at 4 KiB, or shorter once the file's names pass 1 MiB
    std::uint64_t offset = 0;    // from the start of the file, also inside a fat slice
    std::uint64_t size = 0;      // the bytes the header declares in the file: 0 for NOBITS and zero-fill
    std::optional<std::uint64_t> address;  // virtual address and size, where the format gives them
    std::optional<std::uint64_t> vsize;
    std::optional<std::uint64_t> index;  // position in its table: section and segment (program header) number
    std::optional<std::uint64_t> flags;  // the section's flags, where the format gives them (ELF sh_flags)
    // Certificates: the bytes begin as the format's signature does (PE: a WIN_CERTIFICATE of PKCS#7 signed
    // data around a DER SEQUENCE; Mach-O: an embedded-signature super blob), so their entropy is explained.
    bool signatureShape = false;
    double entropy = 0.0;                  // of the region's bytes that lie in the file
    bool truncated = false;                // the end of the file cuts the region
    std::optional<EmbeddedFile> embedded;  // kind embedded only
};

struct Slice {
    SliceFormat format = SliceFormat::kRaw;
    std::string machine;           // e.g. "x86-64", "AArch64", "arm64"; empty for raw bytes
    std::optional<Endian> endian;  // absent for raw bytes
    std::uint64_t offset = 0;      // the slice's extent in the file; a thin file's one slice is all of it
    std::uint64_t size = 0;
    std::string reason;                 // raw slices: why the bytes were not read as a format
    std::vector<Region> regions;        // in file order (offset, then larger first)
    std::vector<std::string> warnings;  // what was damaged, and what was done about it
};

struct FileMap {
    std::string path;
    MapStatus status = MapStatus::kOk;
    std::string error;  // what failed, when status is not kOk
    std::uint64_t size = 0;
    double entropy = 0.0;  // of the whole file
    bool fat = false;      // a fat (universal) Mach-O file: its slices are the architectures
    // The file's own regions outside every slice: a fat file's header, its architecture table and the gaps
    // between slices.
    std::vector<Region> regions;
    std::vector<Slice> slices;
    std::vector<std::string> warnings;  // about the file as a whole (the fat header, the region cap)
};

class PassObserver;
class PassReader;

struct MapOptions {
    // Regions kept per file, gaps included; past it the rest are not listed and a warning says so.
    std::size_t maxRegions = 16384;
    // The buffer of the measuring pass (at least 4 KiB).
    std::size_t bufferSize = std::size_t{1} << 20;
    // Sees every byte of the file once, in order, during the measuring pass; not owned.
    PassObserver* observer = nullptr;
    // Reads the file for the measuring pass in its own way when it takes the file; not owned.
    PassReader* reader = nullptr;
    // Threads that look ahead of the scan for embedded files in ranges of at least scanThreadedFrom bytes
    // (the map is the same).
    unsigned scanThreads = 1;
    std::uint64_t scanThreadedFrom = std::uint64_t{64} << 20;
    // Whether raw regions, gaps and overlays are scanned for embedded files, each found one becoming a region
    // of kind embedded cut out of the stretch that held it.
    bool embedded = true;
    // The map is of an embedded file's own bytes: a hit at its first byte is that file itself, not one
    // inside.
    bool insideEmbedded = false;
    // The map is of an archive's own bytes (zip, tar, cpio) or a UBI image's: its later entries' headers (the
    // image's later erase blocks) are parts of it, not files inside it, so hits of this format are not taken.
    std::string archiveFormat;
    // The map is of an archive whose entries an archive reader listed: these regions (of kind embedded, in
    // offset order) are cut out of the raw bytes in place of the scan's hits, and the bytes between them (the
    // archive's headers and directory) stay raw. An entry that overlaps another or passes the end is left
    // out.
    std::optional<std::vector<Region>> entries;
};

// Maps the file at path. Errors are values: an unopenable file gives kOpenError, one that cannot be read in
// full or that changes while it is read gives kReadError; a damaged or unknown format is mapped as far as it
// can be read, with warnings, or as raw bytes with the reason. Thread-safe: calls share nothing.
FileMap MapFile(const std::string& path, const MapOptions& options = {});
// The same over any source (bytes in memory, a test's failing source); path is only recorded.
FileMap MapSource(ByteSource& source, const std::string& path, const MapOptions& options = {});
FileMap MapBytes(std::span<const std::uint8_t> bytes, const MapOptions& options = {});

// The names the map's records use: "header", "ELF64", "PE32+", "Mach-O 64", "raw", "ok", "read_error", ...
std::string_view KindName(RegionKind kind);
std::string_view FormatName(SliceFormat format);
std::string_view StatusName(MapStatus status);
std::string_view EndianName(Endian endian);

}  // namespace kestrel::formats
