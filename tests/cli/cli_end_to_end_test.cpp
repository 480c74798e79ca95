// Runs the built kestrel-cli on files the tests write, and checks its output against the measure itself.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte_entropy.h"
#include "core/canvas.h"
#include "tests/cli/cli_process.h"
#include "tests/sources/elf_builder.h"
#include "tests/sources/fixture_bytes.h"
#include "tests/sources/hostile_tables.h"
#include "tests/sources/pe_builder.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;

// Comparing bit patterns is stricter than ==: it tells 0.0 from -0.0 and notices a difference in
// the last binary place. Used on values read back from JSON, it also demands that the program
// prints enough digits to restore the same double.
std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// Does no range check: offset + length must stay within bytes, and length must fit 32 bits.
double EntropyOf(const Bytes& bytes, std::size_t offset, std::size_t length) {
    return ByteEntropy(bytes.data() + offset, static_cast<std::uint32_t>(length));
}

// The dialog's cell formats, written out here rather than taken from the program under test.
std::string Fixed(double value) {
    // An entropy of bytes lies between 0 and 8, so "%f" with its six decimals needs eight
    // characters, as in "8.000000".
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// Gives digits without 0x, which the program reads as hexadecimal all the same: 4998 becomes
// "1386".
std::string Hex(std::uint32_t value) {
    return (std::ostringstream() << std::hex << value).str();
}

// Runs with --json and parses the one line it printed.
json RunJson(std::vector<std::string> args, int expectedExit) {
    // In front is a safe place whatever the command, since options may come before it.
    args.insert(args.begin(), "--json");
    const ProcessResult run = RunKestrelCli(args);
    EXPECT_EQ(run.exitCode, expectedExit) << run.err;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
    // Throws when the output is not JSON, an empty output included; GoogleTest then reports the
    // running test as failed.
    return json::parse(run.out);
}

// GoogleTest builds a new fixture object for each test, so tests can reuse names such as
// "raw.bin". The test that lists the directory relies on finding just the files it wrote itself.
class KestrelCli : public ::testing::Test {
  protected:
    TempDir scratch;
};

// A file without a known format is one nameless section that starts at address 0 and spans all its
// bytes.
TEST_F(KestrelCli, RawFileSectionsAndBlocksMatchTheMeasureBitForBit) {
    const Bytes bytes = Noise(5000, 7);
    const std::string file = scratch.Write("raw.bin", bytes);

    const json sections = RunJson({"sections", file}, 0);
    EXPECT_EQ(sections["status"], "ok");
    EXPECT_EQ(sections["type"], "BIN");
    ASSERT_EQ(sections["sections"].size(), 1u);
    const json& row = sections["sections"][0];
    EXPECT_EQ(row["index"], 0);
    EXPECT_EQ(row["name"], "");
    EXPECT_EQ(row["start"], 0);
    EXPECT_EQ(row["size"], 5000);
    EXPECT_EQ(Bits(row["entropy"].get<double>()), Bits(EntropyOf(bytes, 0, bytes.size())));

    const ProcessResult text = RunKestrelCli({"sections", file});
    EXPECT_EQ(text.exitCode, 0);
    // Text rows count from 1 where the JSON index starts at 0. The empty name leaves two tabs side
    // by side, and 5000 appears as 00001388, eight hexadecimal digits.
    EXPECT_EQ(text.out, "Loaded as BIN file\n#\tName\tAddress\tLength\tEntropy\n1\t\t00000000\t00001388\t" +
                            Fixed(EntropyOf(bytes, 0, bytes.size())) + "\n");

    struct Block {
        std::uint32_t address;
        std::uint32_t length;
    };
    // The blocks include the shortest length allowed, 2, and two that end exactly at the end of
    // the file: 0 + 5000 and 4998 + 2.
    for (const Block block : {Block{0, 2}, Block{0x100, 0x333}, Block{0, 5000}, Block{4998, 2}}) {
        const json calc = RunJson({"calc", file, Hex(block.address), Hex(block.length)}, 0);
        EXPECT_EQ(calc["status"], "ok");
        EXPECT_EQ(Bits(calc["entropy"].get<double>()), Bits(EntropyOf(bytes, block.address, block.length)));
    }
    // The same block as the second one above, this time written with 0x, must give the same value.
    const ProcessResult calcText = RunKestrelCli({"calc", file, "0x100", "0x333"});
    EXPECT_EQ(calcText.out, Fixed(EntropyOf(bytes, 0x100, 0x333)) + "\n");
}

// The file holds 0x100 bytes. A block at 0xFF of length 2 ends at 0x101, and so does the scan at
// 0x80 of length 0x81: both are one byte too long.
TEST_F(KestrelCli, BlockOutsideTheFileExitsWith1AndStillPrints) {
    const std::string file = scratch.Write("raw.bin", Noise(0x100, 3));

    const json calc = RunJson({"calc", file, "0xFF", "2"}, 1);  // one byte too long
    // Comparing the whole document also rules out extra keys.
    EXPECT_EQ(calc, json::parse(R"({"status":"range_error","entropy":0.0})"));

    const ProcessResult text = RunKestrelCli({"calc", file, "0xFF", "2"});
    EXPECT_EQ(text.exitCode, 1);
    // The result line is printed even though the block is refused; the exit code and the error
    // line are what tell this 0 from a measured one.
    EXPECT_EQ(text.out, "0.000000\n");
    EXPECT_EQ(text.err, "kestrel-cli: Address or Length out of memory!\n");

    // The lists are present but empty, so a reader of the JSON finds the same keys as after a good
    // scan.
    const json deep = RunJson({"deep", file, "0x80", "0x81", "4", "1", "1"}, 1);
    EXPECT_EQ(deep, json::parse(R"({"status":"range_error","results":[],"progress":[]})"));
}

TEST_F(KestrelCli, PeSectionsUseVirtualAddressesAndTheirOwnBytes) {
    struct SectionShape {
        // virtualAddress is relative to the image base, while offset is the place of the section's
        // bytes in the file. The two differ for each section here, so mixing them up would show.
        std::string name;
        std::uint32_t virtualAddress;
        std::uint32_t size;
        std::uint32_t offset;
    };
    // The raw data lies end to end: 0x400 + 0x300 is 0x700, and 0x700 + 0x80 is 0x780. "LONGNAME"
    // fills the eight bytes of a PE name field, leaving no room for a terminating zero.
    const SectionShape shapes[] = {
        {".text", 0x1000, 0x300, 0x400}, {".rdata", 0x2000, 0x80, 0x700}, {"LONGNAME", 0x3000, 0x40, 0x780}};
    PeBuilder builder;
    builder.ImageBase(0x400000).Write(0x400, Noise(0x300, 11)).Write(0x700, Repeat(0x80, 0x41));
    builder.Write(0x780, Noise(0x40, 5));
    for (const SectionShape& shape : shapes) {
        builder.AddSection(shape.name, shape.virtualAddress, shape.size, shape.offset);
    }
    const Bytes image = builder.Build();
    const std::string file = scratch.Write("small.exe", image);

    const json sections = RunJson({"sections", file}, 0);
    EXPECT_EQ(sections["type"], "PE");
    ASSERT_EQ(sections["sections"].size(), std::size(shapes));
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        const json& row = sections["sections"][i];
        EXPECT_EQ(row["index"], i);
        EXPECT_EQ(row["name"], shapes[i].name);
        // The listed address includes the image base: .text starts at 0x400000 + 0x1000 =
        // 0x401000.
        EXPECT_EQ(row["start"], 0x400000 + shapes[i].virtualAddress);
        EXPECT_EQ(row["size"], shapes[i].size);
        EXPECT_EQ(Bits(row["entropy"].get<double>()),
                  Bits(EntropyOf(image, shapes[i].offset, shapes[i].size)));
    }

    const ProcessResult text = RunKestrelCli({"-p", "sections", file});
    EXPECT_EQ(text.exitCode, 0);
    // Compares the text from the heading up to the address of the second row, which fixes the
    // column order, the row numbers and the eight-digit addresses.
    EXPECT_NE(
        text.out.find("Loaded as PE file\n#\tName\tAddress\tLength\tEntropy\n1\t.text\t00401000\t00000300\t" +
                      Fixed(EntropyOf(image, 0x400, 0x300)) + "\n2\t.rdata\t00402000"),
        std::string::npos)
        << text.out;

    // 0x401010 lies 0x10 bytes into .text, whose data starts at file offset 0x400, so the block
    // must be measured from offset 0x410.
    const json calc = RunJson({"calc", file, "0x401010", "0x100"}, 0);
    EXPECT_EQ(Bits(calc["entropy"].get<double>()), Bits(EntropyOf(image, 0x410, 0x100)));
}

TEST_F(KestrelCli, DamagedPeLoadsWithTheBytesThatAreThere) {
    // The last section claims more raw bytes than the file holds: it ends at 0x650.
    const Bytes image = PeBuilder()
                            .ImageBase(0x10000000)
                            .AddSection(".text", 0x1000, 0x200, 0x400)
                            .AddSection(".cut", 0x2000, 0x1000, 0x600)
                            .Write(0x400, Noise(0x200, 2))
                            .Write(0x600, Noise(0x50, 9))
                            .Build();
    // Makes sure of the premise: if the builder padded the file, .cut would have more than 0x50
    // bytes and the limits below would no longer hold.
    ASSERT_EQ(image.size(), 0x650u);
    const std::string file = scratch.Write("damaged.exe", image);

    const json sections = RunJson({"sections", file}, 0);
    ASSERT_EQ(sections["sections"].size(), 2u);
    const json& cut = sections["sections"][1];
    EXPECT_EQ(cut["size"], 0x1000);  // the header's size
    // The entropy covers the 0x50 bytes that exist, from 0x600 to 0x650, although the size column
    // says 0x1000.
    EXPECT_EQ(Bits(cut["entropy"].get<double>()), Bits(EntropyOf(image, 0x600, 0x50)));

    // The bytes present set the limit here, not the size in the header: 0x50 bytes from the start
    // of .cut can be measured, and one more is a range error.
    EXPECT_EQ(RunJson({"calc", file, "0x10002000", "0x50"}, 0)["status"], "ok");
    EXPECT_EQ(RunJson({"calc", file, "0x10002000", "0x51"}, 1)["status"], "range_error");

    // "MZ" without a PE header: refused in automatic mode, measured with -b.
    Bytes noHeader = image;
    // One changed byte is enough; the size and all else stay as they were, so the refusal comes
    // from the header alone.
    noHeader[0x40] = 'X';
    const std::string broken = scratch.Write("broken.exe", noHeader);
    EXPECT_EQ(RunJson({"sections", broken}, 8), json::parse(R"({"status":"format_error"})"));
    EXPECT_EQ(RunJson({"-b", "sections", broken}, 0)["type"], "BIN");
    const ProcessResult text = RunKestrelCli({"sections", broken});
    EXPECT_EQ(text.exitCode, 8);
    // A file that does not load prints no result at all, unlike a block out of range, which still
    // prints 0.000000.
    EXPECT_TRUE(text.out.empty());
    EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 1) << text.err;
}

TEST_F(KestrelCli, ElfNamesAreEscapedInTextAndLatin1InJson) {
    ElfBuilder builder;
    builder.AddSection(".text", 0x8048000, 0x180, 0x100);
    // The name mixes an escape sequence, DEL (0x7F), a control character above 0x7F (0x85), a
    // printable Latin-1 letter (0xE9) and a tab, which is also what separates the columns of the
    // text output.
    builder.AddSection("a\x1B[2J\x7F\x85\xE9\tz", 0x8049000, 0x20, 0x280);
    Bytes elf = builder.Write(0x100, Noise(0x180, 4)).Write(0x280, Repeat(0x20, 0)).Build();
    // The builder stops after the last field it writes; the last header is 40 bytes in the file, though.
    elf.resize(elf.size() + ElfBuilder::kSectionHeaderSize);
    const std::string file = scratch.Write("small.elf", elf);

    const json sections = RunJson({"sections", file}, 0);
    EXPECT_EQ(sections["type"], "ELF");
    ASSERT_EQ(sections["sections"].size(), 4u);  // the null section and the name table as well
    EXPECT_EQ(sections["sections"][1]["name"], ".text");
    EXPECT_EQ(Bits(sections["sections"][1]["entropy"].get<double>()), Bits(EntropyOf(elf, 0x100, 0x180)));
    // Each byte is read as one Latin-1 character and written as UTF-8: 0x85 turns into C2 85 and
    // 0xE9 into C3 A9. The bytes below 0x80 come back from the JSON parser unchanged.
    EXPECT_EQ(sections["sections"][2]["name"], "a\x1B[2J\x7F\xC2\x85\xC3\xA9\tz");
    EXPECT_EQ(sections["sections"][3]["name"], ".shstrtab");

    const ProcessResult text = RunKestrelCli({"sections", file});
    EXPECT_EQ(text.exitCode, 0);
    // Control characters become \xNN, the tab included, so the row keeps its five columns; only
    // 0xE9 is printed as a letter. The row is number 3 because the null section is number 1, and
    // 32 equal bytes have entropy 0.
    EXPECT_NE(text.out.find("\n3\ta\\x1B[2J\\x7F\\x85\xC3\xA9\\x09z\t08049000\t00000020\t0.000000\n"),
              std::string::npos)
        << text.out;
}

// Names are shown up to 1024 characters; a longer one is cut visibly.
TEST_F(KestrelCli, LongNamesAreCutVisiblyAt1024Characters) {
    // Lengths of 1024 and 1025 sit on either side of the limit. The short name after them shows
    // that a cut name does not disturb the next row. The sections share the same 16 bytes, as
    // their content does not matter here.
    ElfBuilder builder;
    builder.AddSection(std::string(1024, 'n'), 0x1000, 0x10, 0x100);
    builder.AddSection(std::string(1025, 'o'), 0x2000, 0x10, 0x100);
    builder.AddSection(".short", 0x3000, 0x10, 0x100);
    const std::string file = scratch.Write("names.elf", builder.Write(0x100, Ramp(0x10)).Build());

    const json sections = RunJson({"sections", file}, 0);
    // The three sections added here, plus the null section and the name table.
    ASSERT_EQ(sections["sections"].size(), 5u);
    EXPECT_EQ(sections["sections"][1]["name"], std::string(1024, 'n'));
    EXPECT_FALSE(sections["sections"][1].contains("name_truncated"));
    EXPECT_EQ(sections["sections"][2]["name"], std::string(1024, 'o'));
    EXPECT_EQ(sections["sections"][2]["name_truncated"], true);
    // Index, name, start, size and entropy, with name_truncated as the sixth key; a name that fits
    // has no such key, as checked above.
    EXPECT_EQ(sections["sections"][2].size(), 6u);
    EXPECT_EQ(sections["sections"][3]["name"], ".short");

    const ProcessResult text = RunKestrelCli({"sections", file});
    EXPECT_NE(text.out.find("\n2\t" + std::string(1024, 'n') + "\t00001000\t"), std::string::npos);
    // The text output has no flag and marks the cut with three dots, which come on top of the 1024
    // characters.
    EXPECT_NE(text.out.find("\n3\t" + std::string(1024, 'o') + "...\t00002000\t"), std::string::npos);
}

// Thousands of headers whose names run on for a megabyte: output and memory stay bounded by the rows.
TEST_F(KestrelCli, UnterminatedNamesKeepTheListingSmall) {
    constexpr std::uint32_t kHeaders = 8000;
    const std::string file = scratch.Write("names.elf", UnterminatedNames(kHeaders, 1 << 20));
    for (const bool asJson : {true, false}) {
        SCOPED_TRACE(asJson ? "json" : "text");
        std::vector<std::string> args = {"sections", file};
        if (asJson) {
            args.insert(args.begin(), "--json");
        }
        // Under the limit, a program that kept a megabyte of name for each of 8000 headers, about
        // 8 GB, would fail. Builds that cannot run under such a limit pass 0 and check the output
        // size alone.
        const ProcessResult run = RunKestrelCli(args, "", kAddressSpaceLimitsWork ? 256 * 1024 : 0);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // 1200 bytes a row leave room for 1024 characters of name and the other fields: at most
        // 9.6 million bytes in all.
        EXPECT_LT(run.out.size(), kHeaders * 1200u);
        if (asJson) {
            const json sections = json::parse(run.out);
            ASSERT_EQ(sections["sections"].size(), kHeaders);
            EXPECT_EQ(sections["sections"][1]["name"], std::string(1024, 'A'));
            EXPECT_EQ(sections["sections"][1]["name_truncated"], true);
        } else {
            EXPECT_NE(run.out.find("\n2\t" + std::string(1024, 'A') + "...\t00001000\t"), std::string::npos);
        }
    }
}

// Exit code 8 covers each way a load can fail here, and the JSON status tells them apart. Loading
// as binary takes a file of any size, even an empty one.
TEST_F(KestrelCli, FilesThatDoNotLoadExitWith8) {
    const std::string tiny = scratch.Write("tiny.bin", {'M', 'Z', 0});
    EXPECT_EQ(RunJson({"sections", tiny}, 8), json::parse(R"({"status":"too_short"})"));
    EXPECT_EQ(RunJson({"--binary", "sections", tiny}, 0)["sections"][0]["size"], 3);

    const std::string empty = scratch.Write("empty.bin", {});
    EXPECT_EQ(RunJson({"sections", empty}, 8)["status"], "too_short");
    EXPECT_EQ(RunJson({"sections", "-b", empty}, 0)["sections"][0]["size"], 0);

    EXPECT_EQ(RunJson({"sections", (scratch.path() / "missing").string()}, 8)["status"], "open_error");
    EXPECT_EQ(RunJson({"sections", scratch.path().string()}, 8)["status"], "open_error");  // a directory
    // The same three bytes that are too_short in automatic mode are a format_error once ELF is
    // asked for.
    EXPECT_EQ(RunJson({"-e", "sections", tiny}, 8)["status"], "format_error");

    // A real 64-bit ELF file, the program itself: detected as ELF, refused, and measured whole with -b.
    EXPECT_EQ(RunJson({"sections", KESTREL_CLI_BINARY}, 8)["status"], "format_error");
    std::ifstream program(KESTREL_CLI_BINARY, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named whole.
    const Bytes whole((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
    const json raw = RunJson({"-b", "sections", KESTREL_CLI_BINARY}, 0);
    EXPECT_EQ(raw["sections"][0]["size"], whole.size());
    EXPECT_EQ(Bits(raw["sections"][0]["entropy"].get<double>()), Bits(EntropyOf(whole, 0, whole.size())));
}

// On Linux, /dev/full accepts being opened and fails each write as if the disk were full. Output
// this short can sit in a buffer until the program flushes it, so success must not be reported
// before that flush is known to have worked.
TEST_F(KestrelCli, OutputThatCannotBeWrittenIsAFailure) {
    const std::string file = scratch.Write("raw.bin", Noise(0x100, 3));
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"sections", file}, {"--json", "calc", file, "0", "10"}}) {
        const ProcessResult run = RunKestrelCli(args, "/dev/full");
        EXPECT_EQ(run.exitCode, 1) << args[0];
        EXPECT_EQ(run.err, "kestrel-cli: cannot write the output\n") << args[0];
    }
}

// Paths and arguments are printed with their control characters and backslashes escaped: one line each, and
// no escape sequence reaches the terminal.
TEST_F(KestrelCli, DiagnosticsEscapeWhatTheyQuote) {
    // Holds a newline, an escape sequence and a backslash followed by "x41". That backslash must
    // be printed as \x5C, or the name would read like the escaped form of the letter A. The file
    // is never created.
    const std::string odd = (scratch.path() / "a\nb\x1B[2J\\x41").string();
    struct Row {
        std::vector<std::string> args;
        int code;
        std::string quoted;
    };
    // The first two rows quote the path when loading fails, with code 8; the last two quote a bad
    // argument, with code 2, before the path matters.
    const Row rows[] = {
        {{"sections", odd}, 8, "a\\x0Ab\\x1B[2J\\x5Cx41: cannot be opened"},
        {{"map", "--quiet", odd}, 8, "a\\x0Ab\\x1B[2J\\x5Cx41: open_error"},
        {{"--json", "calc", odd, "1\n2", "10"}, 2, "'1\\x0A2'"},
        {{"deep", odd, "0", "100", "10", "1", "\x1B[31m"}, 2, "'\\x1B[31m'"},
    };
    for (const Row& row : rows) {
        const ProcessResult run = RunKestrelCli(row.args);
        EXPECT_EQ(run.exitCode, row.code);
        // One newline in all proves that the one inside the path or argument was not passed
        // through.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(row.quoted), std::string::npos) << run.err;
    }
}

// The file does not exist, so code 2 instead of 8 shows that the arguments were judged first.
// Standard output stays empty even with --json.
TEST_F(KestrelCli, ArgumentsAreCheckedBeforeTheFileIsOpened) {
    const std::string missing = (scratch.path() / "missing").string();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"calc", missing, "0", "1"},
             {"draw", missing, "0", "100", "10", "100"},
             {"deep", missing, "0", "100", "10", "1", "seven"},
             {"--json", "calc", missing, "zz", "10"},
         }) {
        const ProcessResult run = RunKestrelCli(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(KestrelCli, DrawPaintsTheSampledChunksAndWritesThemUpright) {
    // Zeros, then noise: columns from 0.0 up to the 4.0 that 16 distinct bytes reach.
    Bytes bytes(40, 0);
    const Bytes noise = Noise(60, 21);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    const std::string file = scratch.Write("draw.bin", bytes);
    const std::string png = (scratch.path() / "graph.png").string();

    // Length 100, chunk 16, step 1: 84 columns over offsets 0 to 83.
    double lowest = 8.0;
    // The two start at opposite ends of the range, 8 and 0, so the first column replaces both
    // unless it equals the bound.
    double highest = 0.0;
    // A step of 0 counts as 1, so the text run below, which asks for step 1, must describe the
    // same graph.
    const json draw = RunJson({"--png", png, "draw", file, "0", "0x64", "0x10", "0"}, 0);
    EXPECT_EQ(draw["status"], "ok");
    ASSERT_EQ(draw["columns"].size(), 600u);
    for (std::uint32_t x = 0; x < 600; ++x) {
        // Columns beyond the sampled ones stay zero in all four parts, alpha included.
        std::vector<int> expected{0, 0, 0, 0};
        if (x < 84) {
            const double entropy = EntropyOf(bytes, x, 16);
            lowest = std::min(lowest, entropy);
            highest = std::max(highest, entropy);
            const ColumnColour colour = ColourForEntropy(entropy);
            // The order of the four numbers is blue, green, red, alpha; the pixel checks further
            // down index them the same way.
            expected = {colour.blue, colour.green, colour.red, colour.alpha};
        }
        EXPECT_EQ(draw["columns"][x].get<std::vector<int>>(), expected) << "column " << x;
    }

    // The numbers are hexadecimal without 0x here: 64 is 100 bytes and 10 is a chunk of 16.
    const ProcessResult text = RunKestrelCli({"draw", file, "0", "64", "10", "1"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out,
              "Entropy of data block 0x00000000 - 0x00000064\nColumns painted: 84\nLowest entropy: " +
                  Fixed(lowest) + "\nHighest entropy: " + Fixed(highest) + "\n");

    FIBITMAP* image = FreeImage_Load(FIF_PNG, png.c_str(), PNG_DEFAULT);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(image), 600u);
    EXPECT_EQ(FreeImage_GetHeight(image), 100u);
    EXPECT_EQ(FreeImage_GetBPP(image), 24u);  // no alpha channel
    // The first column, the last that starts on a zero byte, one in the noise, the last painted
    // one (83), the first unpainted one (84) and the right edge. With no alpha in the image,
    // unpainted columns must come out black.
    for (const unsigned x : {0u, 39u, 50u, 83u, 84u, 599u}) {
        const json& column = draw["columns"][x];
        // The bottom and top rows: FreeImage counts y from the bottom. A column has to keep its
        // colour over the full height.
        for (const unsigned y : {0u, 99u}) {
            RGBQUAD pixel{};
            ASSERT_TRUE(FreeImage_GetPixelColor(image, x, y, &pixel));
            EXPECT_EQ(pixel.rgbBlue, column[0]) << x << ',' << y;
            EXPECT_EQ(pixel.rgbGreen, column[1]) << x << ',' << y;
            EXPECT_EQ(pixel.rgbRed, column[2]) << x << ',' << y;
        }
    }
    FreeImage_Unload(image);
}

TEST_F(KestrelCli, DrawFailuresAreReported) {
    // 100 bytes, or 0x64, so a block of that length fits at address 0 but not at 0x10, where it
    // would end at 0x74.
    const std::string file = scratch.Write("draw.bin", Noise(100, 1));

    const ProcessResult outside = RunKestrelCli({"draw", file, "0x10", "0x64", "0x10", "1"});
    EXPECT_EQ(outside.exitCode, 1);
    // With no column painted, the lines for the lowest and highest entropy are left out.
    EXPECT_EQ(outside.out, "Entropy of data block 0x00000010 - 0x00000074\nColumns painted: 0\n");
    EXPECT_EQ(outside.err, "kestrel-cli: Address or Length out of memory!\n");

    const ProcessResult unwritable = RunKestrelCli(
        {"draw", file, "0", "0x64", "0x10", "1", "--png", (scratch.path() / "no/such/dir.png").string()});
    EXPECT_EQ(unwritable.exitCode, 1);
    // The graph itself worked, so its text is printed although the image could not be stored.
    EXPECT_NE(unwritable.out.find("Columns painted: 84"), std::string::npos);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

// An image that cannot be written, whether the device is full or the disk fills up halfway: exit 1, one line
// on stderr naming the file and the reason, the text output still printed, and no part of an image left
// behind; an image that was there keeps its content.
TEST_F(KestrelCli, ImagesThatCannotBeWrittenFailAndLeaveNoPart) {
    const std::string file = scratch.Write("noise.bin", Noise(0x4000, 3));
    // Not a real image, just bytes that are easy to recognise when the file is read back.
    const Bytes oldImage = Ramp(64);
    const std::string existing = scratch.Write("old.png", oldImage);
    // The image of this graph takes several hundred bytes; the text output fits below the limit.
    constexpr std::uint64_t kDiskFullAt = 300;
    struct Case {
        const char* what;
        std::string png;
        std::optional<std::uint64_t> fileSizeLimit;
    };
    for (const Case& c : {Case{"full device", "/dev/full", std::nullopt},
                          Case{"new file, disk full", scratch.File("new.png"), kDiskFullAt},
                          Case{"existing file, disk full", existing, kDiskFullAt}}) {
        const ProcessResult run = RunKestrelCli({"draw", file, "0", "0x4000", "0x100", "1", "--png", c.png},
                                                "", 0, c.fileSizeLimit);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_NE(run.out.find("Columns painted: "), std::string::npos) << c.what;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        // The message has to begin with the path as it was given, followed by the failed step; the
        // reason after it is left open.
        EXPECT_EQ(run.err.rfind("kestrel-cli: " + c.png + ": cannot write the image: ", 0), 0) << run.err;
    }
    std::vector<std::string> left;
    // Listing the whole directory would also reveal a temporary file under another name, not only
    // a partial new.png.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        left.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"noise.bin", "old.png"}));
    std::ifstream in(existing, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), oldImage);

    // Without the limit the same image is written whole.
    const ProcessResult written =
        RunKestrelCli({"draw", file, "0", "0x4000", "0x100", "1", "--png", existing});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    // Shows that the limit was what made the earlier runs fail: the complete image really is
    // larger than 300 bytes.
    EXPECT_GT(std::filesystem::file_size(existing), kDiskFullAt);
}

// FreeImage and the codecs it brings take most of a short command's time: only draw loads them. The dynamic
// loader names every library it loads (LD_DEBUG=files) on stderr.
TEST_F(KestrelCli, OnlyDrawLoadsTheImageLibrary) {
    const std::string file = scratch.Write("noise.bin", Noise(0x400, 5));
    ::setenv("LD_DEBUG", "files", 1);
    // The child inherits LD_DEBUG from this process, so the loader's report lands in the captured
    // error text beside the program's own.
    const auto loadsFreeImage = [](const std::vector<std::string>& args) {
        return RunKestrelCli(args).err.find("libfreeimage") != std::string::npos;
    };
    // EXPECT matters here: a failed ASSERT would leave the test before unsetenv, and later tests
    // would find the loader's report in their error output.
    EXPECT_FALSE(loadsFreeImage({"--help"}));
    EXPECT_FALSE(loadsFreeImage({"sections", file}));
    EXPECT_FALSE(loadsFreeImage({"calc", file, "0", "0x400"}));
    EXPECT_FALSE(loadsFreeImage({"deep", file, "0", "0x400", "0x10", "4", "1.0"}));
    EXPECT_FALSE(loadsFreeImage({"map", file}));
    // Keeps the checks above meaningful: if the library's name or the loader's report changed,
    // they would pass without testing anything, and this one would fail.
    EXPECT_TRUE(loadsFreeImage({"draw", file, "0", "0x400", "0x10", "1"}));
    ::unsetenv("LD_DEBUG");
}

TEST_F(KestrelCli, DeepReportsTheBestWindowsAndProgress) {
    const Bytes bytes = Ramp(16);
    const std::string file = scratch.Write("ramp.bin", bytes);

    const json deep = RunJson({"deep", file, "0", "10", "4", "4", "1.5"}, 0);
    EXPECT_EQ(deep["status"], "ok");
    // Four windows of 4 bytes fill the 0x10 bytes, and progress is reported at each quarter but
    // not at 100.
    EXPECT_EQ(deep["progress"], json::parse("[25,50,75]"));
    ASSERT_EQ(deep["results"].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const json& row = deep["results"][i];
        EXPECT_EQ(row["address"], 4 * i);
        // Rows give a length of 3, not the chunk of 4. Two bytes reach an entropy of at most 1.0,
        // so 3 is the shortest length that can pass the threshold of 1.5; three different values
        // give log2(3), about 1.585.
        EXPECT_EQ(row["length"], 3);
        // The written-out constant ties the result to a known number, where the next line only
        // compares it with the measure the program is built on.
        EXPECT_EQ(Bits(row["entropy"].get<double>()), Bits(1.584962500721156));
        EXPECT_EQ(Bits(row["entropy"].get<double>()), Bits(EntropyOf(bytes, 4 * i, 3)));
    }

    const ProcessResult text = RunKestrelCli({"deep", file, "0", "10", "4", "4", "1.5"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out,
              "Analyze results for data block 0x00000000 - 0x00000010\n#\tAddress\tLength\tEntropy\n"
              "1\t00000000\t00000003\t1.584963\n2\t00000004\t00000003\t1.584963\n"
              "3\t00000008\t00000003\t1.584963\n4\t0000000C\t00000003\t1.584963\n");
}

TEST_F(KestrelCli, DeepGivesTheSameReportsWhateverTheThreadCount) {
    Bytes bytes = Noise(0x3000, 17);
    // Equal bytes have entropy 0, so this stretch gives no results and the scan has parts with and
    // without rows.
    std::fill(bytes.begin() + 0x1000, bytes.begin() + 0x1800, std::uint8_t{0x90});
    const std::string file = scratch.Write("mixed.bin", bytes);
    // A window of 0x40 bytes can reach at most log2(64) = 6, so a threshold of 5.5 is high but
    // still within reach of noise.
    const std::vector<std::string> scan = {"deep", file, "0", "0x3000", "0x40", "3", "5.5"};

    std::vector<std::string> oneThread = scan;
    oneThread.insert(oneThread.end(), {"--threads", "1"});
    const json reference = RunJson(oneThread, 0);
    // Guards the comparison below: with few or no rows, equal reports would prove little.
    ASSERT_GT(reference["results"].size(), 100u);
    // One entry for each percent from 1 to 99; as in the small scan, 100 is not reported.
    EXPECT_EQ(reference["progress"].size(), 99u);
    for (const char* threads : {"4", "0"}) {
        std::vector<std::string> args = scan;
        args.insert(args.end(), {"--threads", threads});
        // Compares the whole documents, so the rows and the progress must also come in the same
        // order.
        EXPECT_EQ(RunJson(args, 0), reference) << threads << " threads";
    }
}

// A deep scan whose output cannot be written stops at the first failed write: a scan of a megabyte that
// reports at every offset spends a small part of its whole time before it ends with exit 1.
TEST_F(KestrelCli, DeepStopsAtTheFirstFailedWrite) {
    // One megabyte with a step of 1 and a threshold of 0.001 yields rows nearly everywhere, so
    // output starts early and the first failed write comes long before the scan's end.
    const std::string file = scratch.Write("noise.bin", Noise(0x100000, 21));
    for (const bool asJson : {false, true}) {
        std::vector<std::string> args = {"--threads", "1",    "deep", file,   "0",
                                         "0x100000",  "0x10", "1",    "0.001"};
        if (asJson) {
            args.insert(args.begin(), "--json");
        }
        // /dev/null takes all the output, which makes this run the yardstick: the limit below is a
        // share of its time and does not depend on how fast the machine is.
        const ProcessResult whole = RunKestrelCli(args, "/dev/null");
        const ProcessResult failed = RunKestrelCli(args, "/dev/full");
        EXPECT_EQ(whole.exitCode, 0) << whole.err;
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.err, "kestrel-cli: cannot write the output\n");
        // Processor time, unlike elapsed time, does not grow while the process waits for its turn
        // on a busy machine.
        EXPECT_LT(failed.cpuSeconds, whole.cpuSeconds / 4) << (asJson ? "json" : "text");
    }
}

// deep --json writes its rows as they arrive: four million rows fit an address space that could not hold
// them all (16 bytes a row, the least they would take).
TEST_F(KestrelCli, DeepJsonStreamsWithinAFixedAddressSpace) {
    if (!kAddressSpaceLimitsWork) {
        GTEST_SKIP() << "a sanitized build cannot run under an address-space limit";
    }
    // 0x400000 bytes with a step of 1 make about 4.19 million rows; at 16 bytes each they would
    // fill 64 MiB, the whole address space allowed, before the program itself and the file had any
    // room.
    const std::string file = scratch.Write("noise4m.bin", Noise(0x400000, 22));
    const ProcessResult run =
        RunKestrelCli({"--json", "--threads", "1", "deep", file, "0", "0x400000", "3", "1", "0.001"},
                      "/dev/null", 64 * 1024);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

}  // namespace
}  // namespace kestrel::testing
