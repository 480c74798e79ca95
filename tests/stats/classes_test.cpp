// The classes beyond ASCII and x86: text of any script and either UTF-16 byte order, the encodings by name,
// and code of each architecture named, on real tools' output and real cross-built code.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>

#include "core/stats/block_statistics.h"
#include "core/stats/thresholds.h"
#include "core/stats/verdict.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "tests/stats/cross_code.h"
#include "tests/stats/stats_fixtures.h"
#include "tests/stats/tool_output.h"

namespace kestrel::stats {
namespace {

using kestrel::testing::Quoted;
using kestrel::testing::Shell;
using testing::Bytes;

Bytes FromString(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A sentence repeated with a changing number, to `size` bytes (cut anywhere, even inside a character).
Bytes Prose(const std::string& sentence, std::size_t size) {
    std::string out;
    for (int i = 0; out.size() < size; ++i) {
        out += sentence + " " + std::to_string(i) + (i % 3 == 2 ? "\n" : " ");
    }
    out.resize(size);
    return FromString(out);
}

// UTF-8 to UTF-16 for the code points below 0x10000 that the fixtures use.
Bytes Utf16(const Bytes& utf8, bool bigEndian) {
    Bytes out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = utf8[i];
        std::size_t len = cp < 0x80 ? 1 : cp < 0xE0 ? 2 : 3;
        if (i + len > utf8.size()) {
            break;
        }
        if (len == 2) {
            cp = ((cp & 0x1F) << 6) | (utf8[i + 1] & 0x3Fu);
        } else if (len == 3) {
            cp = ((cp & 0x0F) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
        }
        const auto hi = static_cast<std::uint8_t>(cp >> 8);
        const auto lo = static_cast<std::uint8_t>(cp);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
        i += len;
    }
    return out;
}

Judgement JudgeBytes(const Bytes& bytes) {
    return Judge(StatisticsOf(testing::View(bytes)));
}

const std::string kRussian = "Съешь же ещё этих мягких французских булок, да выпей чаю.";
const std::string kChinese = "我能吞下玻璃而不伤身体。这是一段用来检验文本识别的中文句子，";
const std::string kGreek = "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία, γράφει το εγχειρίδιο.";

struct TextCase {
    const char* name;
    Bytes bytes;
    Verdict verdict;
    const char* firstReason;
};

// Text of any script in UTF-8 and UTF-16 is text, named by its encoding; printable bytes with the NULs of
// string tables are not.
TEST(Classes, TextOfAnyScriptInEachEncoding) {
    // Strings as a string table holds them: each ended by a NUL.
    std::string strings;
    for (int i = 0; strings.size() < 4096; ++i) {
        strings += "error: cannot open file number " + std::to_string(i) + std::string(1, '\0');
    }
    const TextCase cases[] = {
        {"Russian UTF-8 4 KiB", Prose(kRussian, 4096), Verdict::kText, "UTF-8 text"},
        {"Chinese UTF-8 4 KiB", Prose(kChinese, 4096), Verdict::kText, "UTF-8 text"},
        {"Greek UTF-8 256", Prose(kGreek, 256), Verdict::kText, "UTF-8 text"},
        {"Chinese UTF-8 64 KiB", Prose(kChinese, 65536), Verdict::kText, "UTF-8 text"},
        {"Russian UTF-16LE", Utf16(Prose(kRussian, 8192), false), Verdict::kText, "UTF-16 little-endian"},
        {"Chinese UTF-16BE", Utf16(Prose(kChinese, 8192), true), Verdict::kText, "UTF-16 big-endian"},
        {"English UTF-16LE", Utf16(testing::Text(4096), false), Verdict::kText, "UTF-16 little-endian"},
        {"Greek UTF-16BE 256", Utf16(Prose(kGreek, 400), true), Verdict::kText, "UTF-16 big-endian"},
        {"French UTF-8", Prose("Crème brûlée and façade, déjà vu.", 4096), Verdict::kText, "UTF-8"},
        {"English with a UTF-8 dash", Prose(testing::TextString() + " — ", 4096), Verdict::kText,
         "UTF-8 with"},
        {"string table", FromString(strings), Verdict::kData, ""},
        // Prose that shuns v to y and braces lies in ascii85's range but for its spaces.
        {"changelog",
         Prose("* New upstream release 3.2-1 (Debian): REPAIR the build; add LDFLAGS=-Wl,--as-needed & "
               "update 'README' #42 [closes: BUG#91234] <maintainer@debian.org> ~ 50% faster! "
               "Hope it helps, Jens Q. Zimmermann; KDE/GNOME_bits + \"ok\" ^ @ `t` $HOME",
               4096),
         Verdict::kText, "printable ASCII"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Judgement j = JudgeBytes(c.bytes);
        EXPECT_EQ(VerdictName(j.verdict), VerdictName(c.verdict)) << j.reasons[0];
        EXPECT_NE(j.reasons[0].find(c.firstReason), std::string::npos) << j.reasons[0];
    }
}

// Latin-1 bytes (lead bytes without their continuations) and random bytes above 0x7F among text are not
// UTF-8; UTF-16 tables of small numbers (high bytes 0) are not UTF-16 text.
TEST(Classes, MalformedUtf8AndNumberTablesAreNotText) {
    Bytes latin1 =
        Prose("Cr\xE8me br\xFBl\xE9\x65 \xE0 la fa\xE7\x61\x64\x65 \xE9t\xE9 \xE9t\xE9 \xE9t\xE9", 4096);
    Bytes numbers;
    const Bytes noise = testing::RandomBytes(2048, 9);
    for (const std::uint8_t b : noise) {
        numbers.push_back(b);
        numbers.push_back(0);
    }
    EXPECT_EQ(JudgeBytes(latin1).reasons[0].find("UTF-8"), std::string::npos)
        << JudgeBytes(latin1).reasons[0];
    EXPECT_NE(JudgeBytes(numbers).verdict, Verdict::kText) << JudgeBytes(numbers).reasons[0];
}

// Real encoders' output of a real program, each named: coreutils' base32 and basenc, binutils' objcopy for
// Intel HEX and S-records, Python's uuencode and ascii85.
TEST(Classes, EncodingsAreNamed) {
    struct Encoder {
        const char* command;  // reads the program's bytes on standard input
        const char* name;
    };
    const Encoder encoders[] = {
        {"base32", "base32"},
        {"basenc --base64url", "URL-safe base64"},
        {"base64", "base64"},
        {"objcopy -I binary -O ihex", "Intel HEX"},
        {"objcopy -I binary -O srec", "S-records"},
        {"python3 -c 'import sys, binascii; d = sys.stdin.buffer.read(); "
         "sys.stdout.buffer.write(b\"\".join(binascii.b2a_uu(d[i:i + 45]) for i in range(0, len(d), 45)))'",
         "uuencode"},
        {"python3 -c 'import sys, base64; sys.stdout.buffer.write(base64.a85encode(sys.stdin.buffer.read(), "
         "wrapcol=75))'",
         "ascii85"},
        {"od -An -tx1 -v", "hex"},
        {"xxd -p", "hex"},
    };
    const std::string program = KESTREL_REAL_PROGRAM;
    for (const Encoder& encoder : encoders) {
        SCOPED_TRACE(encoder.command);
        const kestrel::testing::TempDir dir;
        const std::string output = dir.File("output");
        const std::string input = dir.File("input");
        // objcopy reads and writes files; the others a pipe.
        const std::string command =
            std::string(encoder.command).starts_with("objcopy")
                ? std::string(encoder.command) + " " + Quoted(input) + " " + Quoted(output)
                : std::string(encoder.command) + " < " + Quoted(input) + " > " + Quoted(output);
        const auto run = Shell("head -c 65536 " + Quoted(program) + " > " + Quoted(input) + " && " + command);
        ASSERT_TRUE(run.ok) << run.output;
        std::ifstream in(output, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 16384u);
        for (const std::size_t size : {std::size_t{4096}, bytes.size()}) {
            const Judgement j = JudgeBytes(
                Bytes(bytes.begin() + 4096, bytes.begin() + 4096 + std::min(size, bytes.size() - 4096)));
            EXPECT_EQ(VerdictName(j.verdict), "encoded") << j.reasons[0];
            EXPECT_EQ(j.encoding, encoder.name) << j.reasons[0];
        }
    }
}

// Code of each architecture is code and named, on libgfortran of Debian's cross packages: a library the
// models were not built from. Each endianness pair tells its orders apart, which counts alone cannot.
TEST(Classes, CodeOfEachArchitectureIsNamed) {
    for (const testing::CrossLibrary& target : testing::kCrossLibraries) {
        SCOPED_TRACE(target.library);
        const Bytes text = testing::TextSection(target.library);
        ASSERT_GT(text.size(), 16u * 16384) << "the cross package of scripts/packages.txt is missing";
        // Sixteen blocks of 16 KiB spread over the section.
        int code = 0;
        int named = 0;
        const std::size_t step = text.size() / 16;
        for (std::size_t at = 0; at + 16384 <= text.size() && at < 16 * step; at += step) {
            const Judgement j = JudgeBytes(Bytes(text.begin() + static_cast<std::ptrdiff_t>(at),
                                                 text.begin() + static_cast<std::ptrdiff_t>(at + 16384)));
            code += j.verdict == Verdict::kCode;
            named += j.architecture && ArchitectureName(*j.architecture) == target.architecture;
        }
        EXPECT_GE(code, 13);
        EXPECT_GE(named, 13);
    }
}

// The bits of compressors' output keep traces that the byte counts hide: more of their 4 KiB blocks are told
// apart from random bytes than by the counts and neighbours alone, while a cipher's output stays random.
TEST(Classes, BitsTellCompressedFromRandomInShortBlocks) {
    struct Tool {
        const char* command;
        double compressedAtLeast;  // share of 4 KiB blocks judged compressed
    };
    const Tool tools[] = {
        {"gzip -9 -n -c", 0.40},
        {"bzip2 -9 -c", 0.75},
        {"zstd -q -3 -c", 0.40},
        {"openssl enc -aes-256-ctr -nosalt -K "
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f "
         "-iv 0f0e0d0c0b0a09080706050403020100",
         0.0},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.command);
        const Bytes bytes = testing::ToolOutput(tool.command, 4000000);
        std::size_t blocks = 0;
        std::size_t compressed = 0;
        std::size_t random = 0;
        for (std::size_t at = 0; at + 4096 <= bytes.size(); at += 4096) {
            const Verdict v = JudgeBytes(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 4096)))
                                  .verdict;
            ++blocks;
            compressed += v == Verdict::kCompressed;
            random += v == Verdict::kRandom;
        }
        ASSERT_GT(blocks, 100u);
        const double share = static_cast<double>(compressed) / static_cast<double>(blocks);
        if (tool.compressedAtLeast > 0.0) {
            EXPECT_GE(share, tool.compressedAtLeast);
        } else {
            EXPECT_GE(static_cast<double>(random) / static_cast<double>(blocks), 0.99);
        }
    }
}

// The shares of the 4 KiB blocks of `bytes` after the first that are judged compressed, and compressed
// with a first reason that begins so.
std::pair<double, double> CompressedBlocks(const Bytes& bytes, const std::string& reason) {
    std::size_t blocks = 0;
    std::size_t compressed = 0;
    std::size_t because = 0;
    for (std::size_t at = 4096; at + 4096 <= bytes.size(); at += 4096) {
        const Judgement j = JudgeBytes(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 4096)));
        ++blocks;
        compressed += j.verdict == Verdict::kCompressed;
        because += j.verdict == Verdict::kCompressed && j.reasons.at(0).rfind(reason, 0) == 0;
    }
    EXPECT_GT(blocks, 50u);
    const double n = static_cast<double>(std::max<std::size_t>(blocks, 1));
    return {static_cast<double>(compressed) / n, static_cast<double>(because) / n};
}

// lz4 keeps its input's literals, so its output of code or text far from the frame's header looks much
// like code or data (a tenth of the blocks were judged compressed by their high entropy); the counts of
// its tokens and offsets tell it, while code stays code.
TEST(Classes, Lz4OutputAwayFromItsHeaderIsCompressed) {
    const std::string lz4 = "byte counts of lz4 output of ";
    const auto [program, programByCounts] =
        CompressedBlocks(testing::ToolOutput("lz4 -q -9 -c", 3000000), lz4);
    EXPECT_GE(program, 0.75);
    EXPECT_GE(programByCounts, 0.65);
    const auto manuals = Shell(
        "find /usr/share/man/man1 -name '*.gz' | LC_ALL=C sort | head -300 | xargs zcat "
        "2>/dev/null | head -c 3000000 | lz4 -q -9 -c | od -An -v -tx1");
    ASSERT_TRUE(manuals.ok);
    Bytes text;
    std::istringstream hex(manuals.output);
    for (unsigned value = 0; hex >> std::hex >> value;) {
        text.push_back(static_cast<std::uint8_t>(value));
    }
    const auto [prose, proseByCounts] = CompressedBlocks(text, lz4 + "text");
    EXPECT_GE(prose, 0.85);
    EXPECT_GE(proseByCounts, 0.7);
    for (const testing::CrossLibrary& target : testing::kCrossLibraries) {
        SCOPED_TRACE(target.library);
        EXPECT_EQ(CompressedBlocks(testing::TextSection(target.library), lz4).second, 0.0);
    }
}

// A header's machine settles near ties between models, never makes code of what is not, and is contradicted
// in the reasons when the bytes fit another architecture better.
TEST(Classes, DeclaredMachineIsAPriorNotASubstitute) {
    const Bytes text = testing::TextSection("/usr/i686-linux-gnu/lib/libgfortran.so.5");
    ASSERT_GT(text.size(), 1u << 20) << "the cross package of scripts/packages.txt is missing";
    const Architecture x86[] = {Architecture::kX86};
    int ties = 0;
    for (std::size_t at = 0; at + 4096 <= text.size(); at += 4096) {
        const BlockStatistics s =
            StatisticsOf(testing::View(Bytes(text.begin() + static_cast<std::ptrdiff_t>(at),
                                             text.begin() + static_cast<std::ptrdiff_t>(at + 4096))));
        Judgement j = Judge(s);
        if (j.verdict != Verdict::kCode || j.architecture != Architecture::kX86_64) {
            continue;
        }
        const auto& d = s.sequence->architecture->divergences;
        if (d[static_cast<std::size_t>(Architecture::kX86)] >
            d[static_cast<std::size_t>(Architecture::kX86_64)] + kDeclaredArchitectureMargin) {
            continue;
        }
        ++ties;
        ApplyDeclaredArchitecture(j, s, x86, "ELF32");
        EXPECT_EQ(j.architecture, Architecture::kX86);
        EXPECT_NE(j.reasons[0].find("as the ELF32 header declares"), std::string::npos) << j.reasons[0];
    }
    EXPECT_GT(ties, 5);

    const Architecture aarch64[] = {Architecture::kAArch64};
    for (const Bytes& bytes : {testing::RandomBytes(4096), testing::Text(4096), testing::Ascending(4096)}) {
        const BlockStatistics s = StatisticsOf(testing::View(bytes));
        Judgement j = Judge(s);
        const Verdict before = j.verdict;
        ApplyDeclaredArchitecture(j, s, aarch64, "ELF64");
        EXPECT_EQ(j.verdict, before);
        EXPECT_FALSE(j.architecture.has_value());
    }
    const Bytes x86code = testing::TextSection("/usr/x86_64-linux-gnu/lib/libgfortran.so.5");
    const BlockStatistics s =
        StatisticsOf(testing::View(Bytes(x86code.begin() + 65536, x86code.begin() + 131072)));
    Judgement j = Judge(s);
    ApplyDeclaredArchitecture(j, s, aarch64, "ELF64");
    EXPECT_EQ(j.architecture, Architecture::kX86_64);
    EXPECT_NE(j.reasons.at(1).find("the ELF64 header declares AArch64, whose model fits worse"),
              std::string::npos)
        << j.reasons.at(1);
}

}  // namespace
}  // namespace kestrel::stats
