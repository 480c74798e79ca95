// The map of what real compilers and linkers write, compared row by row with readers written by others:
// binutils' readelf for ELF, llvm-readobj for COFF, PE and Mach-O, llvm-objdump for fat headers,
// python3-pefile for a PE image's overlay and certificate. Every entropy is compared with one the
// independent script computes over the bytes those readers locate. A missing tool fails the test, so that a
// missing install step shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formats/file_map.h"
#include "tests/formats/format_writers.h"
#include "tests/formats/map_test_support.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

// Compiles a sample with real toolchains, has an independent script describe the result through
// other readers, and compares that with the map of the same file. The script's text goes through
// Parse into a Reading, and ExpectRows matches its rows with the map's regions by table index. The
// fixture RealTools holds the steps the tests share and the temporary directory they write to.
// Tool paths are fixed when the tests are built, and Require reports a missing one by its package.
// Overlay and fat file tests also build altered files whose expected offsets follow from how they
// were put together.
constexpr const char* kHostCompiler = KESTREL_HOST_CC;
constexpr const char* kClang = KESTREL_CLANG;
constexpr const char* kMingw64 = KESTREL_MINGW64_CC;
constexpr const char* kMingw32 = KESTREL_MINGW32_CC;
constexpr const char* kLipo = KESTREL_LIPO;
constexpr const char* kReadelf = KESTREL_READELF;
constexpr const char* kReadobj = KESTREL_READOBJ;
constexpr const char* kObjdump = KESTREL_OBJDUMP;
constexpr const char* kPython = KESTREL_PYTHON3;
constexpr const char* kPefilePython = KESTREL_PEFILE_PYTHON;

// The environment variable wins over the path compiled in: a value of /src gives
// /src/tests/formats/data. That lets the tests run where the source tree has another path than at
// build time.
std::string DataDir() {
    const char* dir = std::getenv("KESTREL_SOURCE_DIR");
    return dir == nullptr ? std::string(KESTREL_FORMATS_TEST_DATA) : std::string(dir) + "/tests/formats/data";
}

// One row of the independent script: a section or a segment as the other reader sees it.
struct Row {
    std::uint64_t index = 0;
    std::string name;
    // Absent is kept apart from zero: a "-" in the script's output leaves this empty, and
    // ExpectRows then requires the region to have no address either.
    std::optional<std::uint64_t> address;
    std::optional<std::uint64_t> vsize;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    double entropy = 0.0;
};

struct Reading {
    std::vector<Row> sections;
    std::vector<Row> segments;
    std::string endian;
    // Keyed by the first word of the line, with the remaining fields left as text for the test to
    // convert.
    std::map<std::string, std::vector<std::string>> other;  // overlay, certificate
};

// Two digits make one character, so 2e74657874 gives ".text", and "-" stands for an empty name.
// Hex keeps a name with spaces in one field when Parse splits the line. An odd digit at the end is
// ignored.
std::string FromHex(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
        text.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return text;
}

// Reads decimal. Text that does not start with a number makes stoull throw, which fails the test.
std::optional<std::uint64_t> Number(const std::string& text) {
    return text == "-" ? std::nullopt : std::optional<std::uint64_t>(std::stoull(text));
}

// Turns the script's lines into rows by their first word. For example, "section 1 2e74657874 4096
// 32 1024 32 5.5" becomes index 1, ".text", address 4096, vsize 32, offset 1024, size 32 and
// entropy 5.5. Empty lines are skipped.
Reading Parse(const std::string& output) {
    Reading reading;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        if (f.empty()) {
            continue;
        }
        // A section or segment line with another number of fields is not taken as a row but falls
        // through to other, so ExpectRows would then find more regions than rows.
        if (f[0] == "section" && f.size() == 8) {
            // Entropies are compared exactly later, so the script has to print enough digits for
            // strtod to give back the same double.
            reading.sections.push_back({std::stoull(f[1]), FromHex(f[2]), Number(f[3]), Number(f[4]),
                                        std::stoull(f[5]), std::stoull(f[6]),
                                        std::strtod(f[7].c_str(), nullptr)});
        } else if (f[0] == "segment" && f.size() == 8) {
            // The field order differs from a section's: offset and size come before address and
            // vsize here, and the name is plain text, not hex. The numbers are reordered to fit
            // Row.
            reading.segments.push_back({std::stoull(f[1]), f[2], Number(f[5]), Number(f[6]),
                                        std::stoull(f[3]), std::stoull(f[4]),
                                        std::strtod(f[7].c_str(), nullptr)});
        } else if (f[0] == "endian") {
            reading.endian = f[1];
        } else {
            reading.other[f[0]] = {f.begin() + 1, f.end()};
        }
    }
    return reading;
}

// The map's regions of one kind, by their table index.
std::map<std::uint64_t, const Region*> ByIndex(const Slice& slice, RegionKind kind) {
    std::map<std::uint64_t, const Region*> regions;
    for (const Region& region : slice.regions) {
        // Regions without a table index have no row to compare with and are left out.
        if (region.kind == kind && region.index) {
            // The pointers lead into the slice, so it must outlive the returned map. If two
            // regions share an index the later one replaces the earlier, which shows as a wrong
            // count in ExpectRows.
            regions[*region.index] = &region;
        }
    }
    return regions;
}

// Every row of the other reader is the map's region of that index, entropy bit for bit; the map lists no
// more of them. base is where the slice lies in the file the map read.
void ExpectRows(const Slice& slice, RegionKind kind, const std::vector<Row>& rows, std::uint64_t base = 0) {
    const auto regions = ByIndex(slice, kind);
    // Equal counts together with a match for each distinct row index below mean that neither side
    // has an entry the other lacks.
    EXPECT_EQ(regions.size(), rows.size());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = regions.find(row.index);
        // Stops before the iterator is dereferenced. It leaves ExpectRows only, so the calling
        // test continues.
        ASSERT_NE(found, regions.end()) << "index " << row.index;
        const Region& region = *found->second;
        EXPECT_EQ(region.name, row.name);
        // Rows count offsets from the start of the object itself. In a slice at 0x4000, a row at
        // 0x200 must be a region at 0x4200.
        EXPECT_EQ(region.offset, row.offset + base);
        EXPECT_EQ(region.size, row.size);
        EXPECT_EQ(region.address, row.address);
        EXPECT_EQ(region.vsize, row.vsize);
        EXPECT_EQ(region.entropy, row.entropy);
        EXPECT_FALSE(region.truncated);
    }
}

// Googletest makes a new object for each test, so tests do not see each other's files. A typical
// test calls Require, then Compile, then passes the resulting path both to Independent and to Map.
class RealTools : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no compiler is
    // started without a directory to write to.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    void Require(const char* program, const char* package) {
        ASSERT_TRUE(Found(program)) << program << " was not found at configure time (Debian package "
                                    << package << ")";
    }

    // Compiles the sample with compiler and flags into the named file, or fails.
    std::string Compile(const std::string& compiler, const std::string& flags, const std::string& name) {
        const std::string out = dir_.File(name);
        const ShellResult run = Shell(Quoted(compiler) + " " + flags + " -o " + Quoted(out) + " " +
                                      Quoted(DataDir() + "/sample.c"));
        // This is EXPECT because ASSERT can only be used in functions that return void. The path
        // is returned even after a failed compilation.
        EXPECT_TRUE(run.ok) << flags << ": " << run.output;
        return out;
    }

    // args goes into the shell command as it stands, so callers quote the paths in it themselves.
    // The output is parsed even if the script failed, after that failure has been recorded.
    Reading Independent(const std::string& python, const std::string& args) {
        const ShellResult run =
            Shell(Quoted(python) + " " + Quoted(DataDir() + "/independent_regions.py") + " " + args);
        EXPECT_TRUE(run.ok) << run.output;
        return Parse(run.output);
    }

    // Returns the map whatever its status, so callers check the number of slices before they index
    // them. Regions are found by pointer into the map, so callers keep it in a local variable.
    static FileMap Map(const std::string& path) {
        FileMap map = formats::MapFile(path);
        EXPECT_EQ(map.status, formats::MapStatus::kOk) << path << ": " << map.error;
        return map;
    }

    // The ELF file's sections and segments equal readelf's.
    void ExpectElfAgrees(const std::string& file, SliceFormat format, const std::string& endian) {
        SCOPED_TRACE(file);
        const Reading reading = Independent(kPython, "elf " + Quoted(file) + " " + Quoted(kReadelf));
        // Without a lower bound, a reader that printed nothing and a map that found nothing would
        // agree.
        ASSERT_GE(reading.sections.size(), 5u) << "readelf found hardly any sections";
        const FileMap map = Map(file);
        ASSERT_EQ(map.slices.size(), 1u);
        const Slice& slice = map.slices[0];
        EXPECT_EQ(slice.format, format);
        EXPECT_EQ(reading.endian, endian);
        // Must be fatal, since the next line dereferences the optional.
        ASSERT_TRUE(slice.endian);
        EXPECT_EQ(formats::EndianName(*slice.endian), endian);
        // front() is evaluated only when the check fails, and then the list has at least one
        // entry.
        EXPECT_TRUE(slice.warnings.empty()) << slice.warnings.front();
        // A machine given as a bare hex number counts as not recognised.
        EXPECT_FALSE(slice.machine.empty() || slice.machine.starts_with("0x")) << slice.machine;
        ExpectRows(slice, RegionKind::kSection, reading.sections);
        ExpectRows(slice, RegionKind::kSegment, reading.segments);
    }

    TempDir dir_;
};

TEST_F(RealTools, ElfFromGccAndTheSystemMatchesReadelf) {
    Require(kHostCompiler, "gcc");
    Require(kReadelf, "binutils");
    ExpectElfAgrees(Compile(kHostCompiler, "-O2 -g", "program"), SliceFormat::kElf64, "little");
    // Relocatable objects have sections but no program headers, so here the segment comparison
    // checks that the map lists none.
    ExpectElfAgrees(Compile(kHostCompiler, "-O2 -c", "object.o"), SliceFormat::kElf64, "little");
    ExpectElfAgrees(Compile(kHostCompiler, "-m32 -O2", "program32"), SliceFormat::kElf32, "little");
    ExpectElfAgrees("/usr/bin/ls", SliceFormat::kElf64, "little");
    const ShellResult libc = Shell(Quoted(kHostCompiler) + " -print-file-name=libc.so.6");
    ASSERT_TRUE(libc.ok);
    // The compiler ends the path with a newline, which must not become part of the file name.
    // Without a newline, find gives npos and substr keeps the whole text.
    ExpectElfAgrees(libc.output.substr(0, libc.output.find('\n')), SliceFormat::kElf64, "little");
}

TEST_F(RealTools, ElfObjectsOfOtherMachinesAndByteOrdersMatchReadelf) {
    Require(kClang, "clang-14");
    Require(kReadelf, "binutils");
    struct Target {
        const char* triple;
        SliceFormat format;
        const char* endian;
    };
    // Together the targets cover both word sizes in both byte orders. Compiling with -c stops
    // before linking, so no linker or libraries for these machines are needed.
    for (const Target& target : {Target{"aarch64-linux-gnu", SliceFormat::kElf64, "little"},
                                 Target{"powerpc64-linux-gnu", SliceFormat::kElf64, "big"},
                                 Target{"s390x-linux-gnu", SliceFormat::kElf64, "big"},
                                 Target{"riscv64-linux-gnu", SliceFormat::kElf64, "little"},
                                 Target{"mips-linux-gnu", SliceFormat::kElf32, "big"},
                                 Target{"armv7-linux-gnueabihf", SliceFormat::kElf32, "little"}}) {
        ExpectElfAgrees(Compile(kClang, std::string("--target=") + target.triple + " -O2 -c",
                                std::string(target.triple) + ".o"),
                        target.format, target.endian);
    }
}

TEST_F(RealTools, PeImagesAndCoffObjectsFromMingwMatchLlvmReadobj) {
    Require(kMingw64, "gcc-mingw-w64-x86-64");
    Require(kMingw32, "gcc-mingw-w64-i686");
    Require(kReadobj, "llvm-14");
    struct Build {
        const char* compiler;
        const char* flags;
        SliceFormat format;
    };
    // Unstripped images name their debugging sections through the string table ("/4" is ".debug_info").
    for (const Build& build :
         {Build{kMingw64, "-O2 -g", SliceFormat::kPe32Plus}, Build{kMingw32, "-O2 -g", SliceFormat::kPe32},
          Build{kMingw64, "-O2 -c", SliceFormat::kCoff}, Build{kMingw32, "-O2 -c", SliceFormat::kCoff}}) {
        // The builds share one file name, so each round replaces the last round's file; the script
        // and the map must both read it before the next Compile.
        const std::string file = Compile(build.compiler, build.flags, "sample.bin");
        SCOPED_TRACE(std::string(build.compiler) + " " + build.flags);
        const Reading reading = Independent(kPython, "readobj " + Quoted(file) + " " + Quoted(kReadobj));
        ASSERT_GE(reading.sections.size(), 4u);
        const FileMap map = Map(file);
        ASSERT_EQ(map.slices.size(), 1u);
        EXPECT_EQ(map.slices[0].format, build.format);
        EXPECT_TRUE(map.slices[0].warnings.empty());
        ExpectRows(map.slices[0], RegionKind::kSection, reading.sections);
        // The string table that the unstripped images use lies outside the sections' data, and it
        // must not be reported as overlay.
        EXPECT_EQ(CountOf(map.slices[0], RegionKind::kOverlay), 0u);
    }
}

TEST_F(RealTools, PeOverlayAndCertificateMatchPefile) {
    Require(kMingw64, "gcc-mingw-w64-x86-64");
    ASSERT_TRUE(Found(kPefilePython)) << "no python3 that imports pefile (Debian package python3-pefile)";
    const std::string image = Compile(kMingw64, "-O2 -s", "plain.exe");
    const std::string signedImage = dir_.File("signed.exe");
    // Called for the file it writes, not for its Reading. It has to run before the "pe" reading
    // and the map, which both open the signed image.
    Independent(kPefilePython, "sign " + Quoted(image) + " " + Quoted(signedImage));
    const Reading reading = Independent(kPefilePython, "pe " + Quoted(signedImage));
    // Each entry holds an offset and then a size. at() throws if the script printed no such line,
    // and the size check makes the indexing below valid.
    ASSERT_EQ(reading.other.at("overlay").size(), 2u);
    ASSERT_EQ(reading.other.at("certificate").size(), 2u);
    const std::uint64_t overlay = std::stoull(reading.other.at("overlay")[0]);
    const std::uint64_t certificate = std::stoull(reading.other.at("certificate")[0]);
    const std::uint64_t certificateSize = std::stoull(reading.other.at("certificate")[1]);

    const FileMap map = Map(signedImage);
    ASSERT_EQ(map.slices.size(), 1u);
    const Slice& slice = map.slices[0];
    const Region* cert = Find(slice, RegionKind::kCertificate, "certificate table");
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(cert->offset, certificate);
    EXPECT_EQ(cert->size, certificateSize);
    EXPECT_EQ(cert->offset + cert->size, map.size);
    // pefile's overlay runs to the end of the file; the map's stops where the certificate claims the rest.
    ASSERT_EQ(CountOf(slice, RegionKind::kOverlay), 1u);
    const Region* tail = Find(slice, RegionKind::kOverlay, "overlay");
    EXPECT_EQ(tail->offset, overlay);
    // With an overlay at 20,000 and a certificate at 20,480, the map's overlay is 480 bytes,
    // whatever length pefile gives for it.
    EXPECT_EQ(tail->size, certificate - overlay);
    std::ifstream in(signedImage, std::ios::binary);
    // The file is read again here so that the expected entropies come from its bytes and not from
    // anything the map kept.
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(tail->entropy, EntropyInFile(bytes, *tail));
    EXPECT_EQ(cert->entropy, EntropyInFile(bytes, *cert));
    EXPECT_TRUE(slice.warnings.empty());
}

// The slices of a fat file as llvm-objdump lists them: architecture, offset and size.
std::vector<std::pair<std::uint64_t, std::uint64_t>> FatSlices(const std::string& file) {
    const ShellResult run = Shell(Quoted(kObjdump) + " --macho --universal-headers " + Quoted(file));
    EXPECT_TRUE(run.ok) << run.output;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> slices;
    // The size must stand on the line right after the offset: "offset 4096" followed by "size 744"
    // gives the pair 4096 and 744. Both are read as decimal.
    const std::regex pattern(R"(offset (\d+)\n\s*size (\d+))");
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        slices.emplace_back(std::stoull((*it)[1]), std::stoull((*it)[2]));
    }
    return slices;
}

// Compilers' ELF and Mach-O files end where their headers' claims end: bytes appended to them are one
// overlay region, as in a PE image, and the files as written have none.
TEST_F(RealTools, BytesAppendedToElfAndMachOAreOverlay) {
    Require(kHostCompiler, "gcc");
    Require(kClang, "clang-14");
    const std::vector<std::string> files{Compile(kHostCompiler, "-O2", "program"),
                                         Compile(kHostCompiler, "-O2 -c", "object.o"),
                                         Compile(kClang, "--target=x86_64-apple-darwin -O2 -c", "macho.o"),
                                         Compile(kClang, "--target=i386-apple-darwin -O2 -c", "macho32.o")};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::ifstream in(file, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Taken before the insertion below, because the old length is the offset at which the
        // overlay must start.
        const std::uint64_t written = bytes.size();
        const FileMap plain = Map(file);
        ASSERT_EQ(plain.slices.size(), 1u);
        for (const Region& region : plain.slices[0].regions) {
            EXPECT_NE(region.kind, RegionKind::kOverlay) << region.offset;
        }
        const Bytes tail = Noise(8192, 7);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        // Each round writes to the same name, so the map is taken straight after the write.
        const FileMap appended = Map(dir_.Write("appended", bytes));
        ASSERT_EQ(appended.slices.size(), 1u);
        std::vector<const Region*> overlays;
        for (const Region& region : appended.slices[0].regions) {
            if (region.kind == RegionKind::kOverlay) {
                overlays.push_back(&region);
            }
        }
        ASSERT_EQ(overlays.size(), 1u);
        EXPECT_EQ(overlays[0]->name, "overlay");
        EXPECT_EQ(overlays[0]->offset, written);
        EXPECT_EQ(overlays[0]->size, tail.size());
    }
}

TEST_F(RealTools, MachOObjectsAndFatFilesMatchLlvmReadobjAndObjdump) {
    Require(kClang, "clang-14");
    Require(kReadobj, "llvm-14");
    Require(kLipo, "llvm-14");
    struct Target {
        const char* triple;
        SliceFormat format;
    };
    const std::vector<Target> targets{{"x86_64-apple-darwin", SliceFormat::kMachO64},
                                      {"arm64-apple-macos", SliceFormat::kMachO64},
                                      {"i386-apple-darwin", SliceFormat::kMachO32}};
    // thin, readings and targets share one index. The slice comparison at the end relies on it to
    // get from a thin file to its reading.
    std::vector<std::string> thin;
    std::vector<Reading> readings;
    for (const Target& target : targets) {
        thin.push_back(Compile(kClang, std::string("--target=") + target.triple + " -O2 -c",
                               std::string(target.triple) + ".o"));
        SCOPED_TRACE(target.triple);
        readings.push_back(Independent(kPython, "readobj " + Quoted(thin.back()) + " " + Quoted(kReadobj)));
        ASSERT_GE(readings.back().sections.size(), 3u);
        const FileMap map = Map(thin.back());
        ASSERT_EQ(map.slices.size(), 1u);
        EXPECT_EQ(map.slices[0].format, target.format);
        EXPECT_TRUE(map.slices[0].warnings.empty());
        ExpectRows(map.slices[0], RegionKind::kSection, readings.back().sections);
    }

    const std::string fat = dir_.File("fat.o");
    const ShellResult lipo = Shell(Quoted(kLipo) + " -create " + Quoted(thin[0]) + " " + Quoted(thin[1]) +
                                   " " + Quoted(thin[2]) + " -output " + Quoted(fat));
    ASSERT_TRUE(lipo.ok) << lipo.output;
    // Bytes appended after the last slice are the fat file's overlay; lipo's own file has none.
    {
        std::ifstream in(fat, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::uint64_t written = bytes.size();
        // The loop's reference to the regions member keeps the whole temporary map alive until the
        // loop ends.
        for (const Region& region : Map(fat).regions) {
            EXPECT_NE(region.kind, RegionKind::kOverlay);
        }
        const Bytes tail = Noise(4096, 3);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const FileMap appended = Map(dir_.Write("fat-appended.o", bytes));
        // Bytes after the last slice belong to no slice, so they are looked for in the file's own
        // regions. back() needs the list to be non-empty.
        ASSERT_FALSE(appended.regions.empty());
        EXPECT_EQ(appended.regions.back().kind, RegionKind::kOverlay);
        EXPECT_EQ(appended.regions.back().offset, written);
        EXPECT_EQ(appended.regions.back().size, tail.size());
    }
    const auto slices = FatSlices(fat);
    ASSERT_EQ(slices.size(), 3u);
    const FileMap map = Map(fat);
    EXPECT_TRUE(map.fat);
    EXPECT_TRUE(map.warnings.empty());
    ASSERT_EQ(map.slices.size(), 3u);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const Slice& slice = map.slices[i];
        SCOPED_TRACE(slice.machine);
        EXPECT_EQ(slice.offset, slices[i].first);
        EXPECT_EQ(slice.size, slices[i].second);
        // lipo orders the slices by alignment: find the thin file of this one by its machine.
        const auto matching = std::find_if(thin.begin(), thin.end(), [&](const std::string& file) {
            // Works because the three targets are three different machines, so at most one thin
            // file fits. Each candidate is mapped again just to read its machine.
            return Map(file).slices[0].machine == slice.machine;
        });
        ASSERT_NE(matching, thin.end());
        // The position in thin selects the reading. Its offsets count from the start of the thin
        // file, so the slice's offset is added as the base.
        ExpectRows(slice, RegionKind::kSection,
                   readings[static_cast<std::size_t>(matching - thin.begin())].sections, slice.offset);
    }
}

// llvm-lipo writes 32-bit fat headers only: the 64-bit one is written here around the same compilers'
// objects.
TEST_F(RealTools, Fat64FilesOfRealObjectsMatchLlvmObjdump) {
    Require(kClang, "clang-14");
    Require(kObjdump, "llvm-14");
    std::vector<FatEntry> entries;
    std::vector<Bytes> objects;
    // The first object goes at 0x1000, which leaves the space before it for the fat header and its
    // entries.
    std::uint64_t offset = 0x1000;
    for (const auto& [triple, cpu] :
         {std::pair{"x86_64-apple-darwin", 0x01000007u}, std::pair{"arm64-apple-macos", 0x0100000Cu}}) {
        std::ifstream in(
            Compile(kClang, std::string("--target=") + triple + " -O2 -c", std::string(triple) + ".o"),
            std::ios::binary);
        objects.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        entries.push_back({cpu, offset, objects.back().size()});
        // Objects sit 0x1000 apart, so each must fit in 4,096 bytes or the next one would be
        // written over its end.
        offset += 0x1000;
    }
    // The entries carry each object's offset and size, so the objects are compiled and read before
    // the header can be written.
    FieldWriter fat = FatFile(entries, true);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        fat.Put(entries[i].offset, objects[i]);
    }
    const std::string file = dir_.Write("fat64.o", fat.bytes());
    const auto slices = FatSlices(file);
    const FileMap map = Map(file);
    EXPECT_TRUE(map.fat);
    EXPECT_TRUE(map.warnings.empty());
    // Both lists must match the entries in length, since the loop below uses one index for all of
    // them.
    ASSERT_EQ(map.slices.size(), entries.size());
    ASSERT_EQ(slices.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(map.slices[i].offset, slices[i].first);
        EXPECT_EQ(map.slices[i].size, slices[i].second);
        // Each slice maps as its object does alone, moved to where it lies in the fat file.
        const FileMap alone = formats::MapBytes(objects[i]);
        ASSERT_EQ(alone.slices.size(), 1u);
        // Regions are compared by position, so the counts must agree first; this also checks that
        // being inside a fat file neither adds nor drops a region.
        ASSERT_EQ(map.slices[i].regions.size(), alone.slices[0].regions.size());
        for (std::size_t r = 0; r < alone.slices[0].regions.size(); ++r) {
            const Region& inFat = map.slices[i].regions[r];
            const Region& own = alone.slices[0].regions[r];
            EXPECT_EQ(inFat.name, own.name);
            // A region at 0x200 in the second object, which lies at 0x2000, must be at 0x2200 in
            // the fat file.
            EXPECT_EQ(inFat.offset, own.offset + entries[i].offset);
            EXPECT_EQ(inFat.size, own.size);
            // The bytes are the same in both places, so moving them must not change the entropy at
            // all.
            EXPECT_EQ(inFat.entropy, own.entropy);
        }
    }
}

}  // namespace
}  // namespace kestrel::testing
