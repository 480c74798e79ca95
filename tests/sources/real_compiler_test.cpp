// The PE and ELF sources on what real compilers write, compared row by row with readers written by others:
// python3-pefile's raw section headers for PE, binutils' readelf for ELF. Each row's entropy is compared with
// an independent computation over the bytes those readers locate. A missing compiler or reader fails the
// test, so that a missing install step shows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/sources/section_rows.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

// The programs, as found when the build was configured.
constexpr const char* kMingwCompiler = KESTREL_MINGW_CC;
constexpr const char* kHostCompiler = KESTREL_HOST_CC;
constexpr const char* kReadelf = KESTREL_READELF;
constexpr const char* kPython = KESTREL_PYTHON3;
constexpr const char* kPefilePython = KESTREL_PEFILE_PYTHON;

// The sample and the reader script: under the source tree CTest names, else where CMake configured them.
std::string DataDir() {
    const char* dir = std::getenv("KESTREL_SOURCE_DIR");
    return dir == nullptr ? std::string(KESTREL_SOURCES_TEST_DATA) : std::string(dir) + "/tests/sources/data";
}

// The rows the independent reader prints, and the PE entry point's address and offset.
struct Reading {
    std::vector<SectionRow> rows;
    std::uint32_t entryAddress = 0;
    std::int64_t entryOffset = -1;
};

Reading Parse(const std::string& output) {
    Reading reading;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "row") {
            std::string hex;
            std::string entropy;
            SectionRow row;
            fields >> hex >> row.start >> row.size >> entropy;
            for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
                row.name.push_back(static_cast<wchar_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            }
            row.entropy = std::strtod(entropy.c_str(), nullptr);
            reading.rows.push_back(row);
        } else if (kind == "entry") {
            fields >> reading.entryAddress >> reading.entryOffset;
        }
    }
    return reading;
}

class RealCompilerOutput : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    std::string Sample() const { return DataDir() + "/sample.c"; }
    std::string Script() const { return DataDir() + "/independent_rows.py"; }

    // Compiles the sample with compiler and flags into the named file, or fails.
    std::string Compile(const std::string& compiler, const std::string& flags, const std::string& name,
                        const char* package) {
        EXPECT_TRUE(Found(compiler)) << "no " << package << " compiler was found at configure time";
        const std::string out = dir_.File(name);
        const ShellResult run =
            Shell(Quoted(compiler) + " " + flags + " -o " + Quoted(out) + " " + Quoted(Sample()));
        EXPECT_TRUE(run.ok) << run.output << "(Debian package " << package << ")";
        return out;
    }

    // Every row the source lists equals the reader's, entropy bit for bit.
    static void ExpectSameRows(BinaryEntropyFile& source, const Reading& reading) {
        ASSERT_EQ(source.status, kEntropyOk);
        const std::vector<SectionRow> rows = ListSections(source);
        ASSERT_GE(reading.rows.size(), 5u) << "the reader found hardly any sections";
        ASSERT_EQ(rows.size(), reading.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].name, reading.rows[i].name);
            EXPECT_EQ(rows[i].start, reading.rows[i].start);
            EXPECT_EQ(rows[i].size, reading.rows[i].size);
            EXPECT_EQ(rows[i].entropy, reading.rows[i].entropy);
        }
    }

    TempDir dir_;
};

TEST_F(RealCompilerOutput, MingwPe32MatchesPefile) {
    const std::string image = Compile(kMingwCompiler, "-O2 -g", "sample.exe", "gcc-mingw-w64-i686");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Found(kPefilePython))
        << "no python3 that imports pefile was found (Debian package python3-pefile)";
    const ShellResult run = Shell(Quoted(kPefilePython) + " " + Quoted(Script()) + " pe " + Quoted(image));
    ASSERT_TRUE(run.ok) << run.output;
    const Reading reading = Parse(run.output);

    PeEntropyFile source(image);
    ExpectSameRows(source, reading);
    EXPECT_EQ(source.AddressToOffset(reading.entryAddress), reading.entryOffset);
    // Each section, measured as a block through the address translation, gives its row's value.
    for (const SectionRow& row : reading.rows) {
        if (row.size >= 2) {
            EXPECT_EQ(source.CalcEntropy(row.start, row.size), row.entropy) << std::hex << row.start;
            EXPECT_EQ(source.status, kEntropyOk);
        }
    }
}

TEST_F(RealCompilerOutput, GccElf32MatchesReadelf) {
    ASSERT_TRUE(Found(kReadelf)) << "readelf was not found (Debian package binutils)";
    ASSERT_TRUE(Found(kPython)) << "python3 was not found (Debian package python3)";
    for (const char* flags : {"-m32 -O2 -g", "-m32 -O2 -c"}) {
        SCOPED_TRACE(flags);
        const std::string file = Compile(kHostCompiler, flags, "sample.elf", "gcc-multilib");
        ASSERT_FALSE(HasFailure());
        const ShellResult run =
            Shell(Quoted(kPython) + " " + Quoted(Script()) + " elf " + Quoted(file) + " " + Quoted(kReadelf));
        ASSERT_TRUE(run.ok) << run.output;
        ElfEntropyFile source(file);
        ExpectSameRows(source, Parse(run.output));
    }
}

}  // namespace
}  // namespace kestrel::testing
