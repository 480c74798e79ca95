#include "analysis/known_tables.h"
#include "analysis/curve_points.h"
#include "analysis/stream_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>

#include "analysis/analysis.h"
#include "core/stats/thresholds.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "tests/stats/stats_fixtures.h"
#include "tests/stats/tool_output.h"

namespace kestrel::analysis {
namespace {

namespace fixtures = stats::testing;
using fixtures::Bytes;

// A reflected CRC's table of `width`-byte entries, little-endian, and the slices that follow it
// (slicing-by-N: slice k holds the CRC of a byte followed by k zero bytes).
Bytes CrcTables(std::uint64_t polynomial, std::size_t width, std::size_t slices) {
    std::vector<std::uint64_t> table(256 * slices);
    for (std::uint64_t i = 0; i < 256; ++i) {
        std::uint64_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) != 0 ? (c >> 1) ^ polynomial : c >> 1;
        }
        table[i] = c;
    }
    for (std::size_t k = 1; k < slices; ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint64_t previous = table[(k - 1) * 256 + i];
            table[k * 256 + i] = (previous >> 8) ^ table[previous & 0xFF];
        }
    }
    Bytes bytes;
    for (const std::uint64_t value : table) {
        for (std::size_t b = 0; b < width; ++b) {
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
        }
    }
    return bytes;
}

// Two tables of 8-byte entries side by side as one of 16-byte entries: linear if both are.
Bytes Interleaved(const Bytes& a, const Bytes& b) {
    Bytes out;
    for (std::size_t i = 0; i + 8 <= a.size(); i += 8) {
        out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i),
                   a.begin() + static_cast<std::ptrdiff_t>(i + 8));
        out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                   b.begin() + static_cast<std::ptrdiff_t>(i + 8));
    }
    return out;
}

// AES's S-box (the inverse in GF(2^8) and the affine map) and its first round table, Te0[x] = (2s, s, s, 3s).
Bytes AesRoundTable() {
    const auto times = [](std::uint8_t a, std::uint8_t b) {
        std::uint8_t p = 0;
        for (; b != 0; b >>= 1) {
            p ^= (b & 1) != 0 ? a : 0;
            a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1B : 0));
        }
        return p;
    };
    Bytes table;
    for (int x = 0; x < 256; ++x) {
        std::uint8_t inverse = 0;
        for (int y = 1; y < 256 && x != 0; ++y) {
            inverse = times(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1
                          ? static_cast<std::uint8_t>(y)
                          : inverse;
        }
        std::uint8_t s = 0x63;
        for (int k = 0; k < 5; ++k) {
            s ^= static_cast<std::uint8_t>(inverse << k | inverse >> (8 - k));
        }
        table.insert(table.end(), {times(s, 2), s, s, times(s, 3)});
    }
    return table;
}

// Tables of every kind are found where they lie and named; random, compressed and encrypted bytes hold none.
TEST(KnownTables, TablesAreFoundByTheirValues) {
    struct Case {
        const char* name;
        Bytes table;
        const char* what;  // null: nothing is found
    };
    const Case cases[] = {
        {"CRC-32", CrcTables(0xEDB88320u, 4, 1), "CRC-32 table"},
        {"CRC-32C sliced by 8", CrcTables(0x82F63B78u, 4, 8), "CRC-32C table"},
        {"CRC-64 of xz", CrcTables(0xC96C5795D7870F42u, 8, 4), "CRC-64 table"},
        {"CRC-16", CrcTables(0xA001u, 2, 2), "CRC table"},
        {"128-bit entries",
         Interleaved(CrcTables(0xC96C5795D7870F42u, 8, 1), CrcTables(0xD800000000000000u, 8, 1)),
         "CRC table"},
        {"AES round table", AesRoundTable(), "substitution table"},
        {"a code page map", fixtures::CodePoints(8192), "table of 16-bit numbers"},
        {"random bytes", fixtures::RandomBytes(65536), nullptr},
        {"xz output", fixtures::ToolOutput("xz -6 -c", 65536), nullptr},
        {"gzip output", fixtures::ToolOutput("gzip -6 -c", 65536), nullptr},
        {"AES-CTR output",
         fixtures::ToolOutput(
             "openssl enc -aes-256-ctr -K 000102030405060708090a0b0c0d0e0f101112131415161718191a1b"
             "1c1d1e1f -iv 0f0e0d0c0b0a09080706050403020100",
             65536),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Between random bytes, at an offset the entries are aligned to.
        const Bytes before = fixtures::RandomBytes(4096, 3);
        const Bytes bytes = fixtures::Join({before, c.table, fixtures::RandomBytes(4096, 4)});
        const std::vector<IdentifiedContent> found = IdentifyTables(bytes, 0x10000);
        if (c.what == nullptr) {
            EXPECT_TRUE(found.empty()) << found.front().what << " at " << found.front().offset;
            continue;
        }
        ASSERT_FALSE(found.empty());
        // A table may be found by more than one rule (a CRC table's bytes are a permutation too).
        std::uint64_t covered = 0;
        bool named = false;
        for (const IdentifiedContent& content : found) {
            EXPECT_GE(content.offset + 8, 0x10000 + before.size());
            EXPECT_LE(content.offset + content.size, 0x10000 + before.size() + c.table.size() + 8);
            if (content.what == c.what) {
                named = true;
                covered += content.size;
            }
        }
        EXPECT_TRUE(named) << found.front().what;
        EXPECT_GE(covered + stats::kMinimumEvidenceLength, c.table.size());
    }
}

// A stream that decodes to its end is found where it lies, and skipped over; one cut short, as a payload
// written over a section is, is not.
TEST(KnownTables, CompleteStreamsAreFoundAndCutOnesAreNot) {
    for (const char* tool : {"gzip -6 -c", "xz -6 -c", "zstd -q -3 -c", "bzip2 -c"}) {
        SCOPED_TRACE(tool);
        const Bytes stream = fixtures::ToolOutput(tool, 65536);
        ASSERT_GT(stream.size(), 4096u);
        const Bytes before = fixtures::RandomBytes(1000, 3);
        const Bytes after = fixtures::RandomBytes(1000, 4);
        std::uint64_t budget = std::uint64_t{1} << 20;
        const std::vector<IdentifiedContent> found =
            CompleteStreams(fixtures::Join({before, stream, stream, after}), 0x20000, budget);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].offset, 0x20000 + before.size());
        EXPECT_EQ(found[0].size, stream.size());
        EXPECT_EQ(found[1].offset, 0x20000 + before.size() + stream.size());
        EXPECT_NE(found[0].why.find("decodes to its end (64.0 KiB)"), std::string::npos) << found[0].why;
        EXPECT_EQ(budget, (std::uint64_t{1} << 20) - 2 * 65536);

        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
        EXPECT_TRUE(CompleteStreams(fixtures::Join({before, cut, after}), 0, budget).empty());
        std::uint64_t none = 0;
        EXPECT_TRUE(CompleteStreams(stream, 0, none).empty());
    }
}

// Multiples of P-256's generator in the Montgomery form OpenSSL's and Go's tables keep, computed by Python's
// integers (affine coordinates, 32-byte little-endian x then y).
Bytes CurvePoints(int count) {
    const std::string script =
        "p = 2**256 - 2**224 + 2**192 + 2**96 - 1\n"
        "g = (0x6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296,\n"
        "     0x4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5)\n"
        "def add(a, b):\n"
        "    if a == b:\n"
        "        l = (3 * a[0] * a[0] - 3) * pow(2 * a[1], -1, p) % p\n"
        "    else:\n"
        "        l = (b[1] - a[1]) * pow(b[0] - a[0], -1, p) % p\n"
        "    x = (l * l - a[0] - b[0]) % p\n"
        "    return (x, (l * (a[0] - x) - a[1]) % p)\n"
        "q = g\n"
        "for k in range(" +
        std::to_string(count) +
        "):\n"
        "    print(''.join((c * 2**256 % p).to_bytes(32, 'little').hex() for c in q), end='')\n"
        "    q = add(q, g)\n";
    testing::TempDir dir;
    const std::string path = dir.Write("points.py", Bytes(script.begin(), script.end()));
    const auto run = testing::Shell("python3 " + testing::Quoted(path));
    EXPECT_TRUE(run.ok) << run.output;
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < run.output.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(run.output.substr(i, 2), nullptr, 16)));
    }
    EXPECT_EQ(bytes.size(), 64u * static_cast<std::size_t>(count));
    return bytes;
}

// A run of points on the curve in whole windows of 32 is found at any byte and covers exactly the points; a
// corrupted point, or a run that is not whole windows (a piece of a table copied into a compressor's stored
// block), is no table, nor is any part of it.
TEST(KnownTables, CurvePointTablesAreFoundByTheirEquation) {
    const Bytes points = CurvePoints(64);
    const Bytes before = fixtures::RandomBytes(1001, 3);
    const Bytes after = fixtures::RandomBytes(999, 4);
    const std::vector<IdentifiedContent> found =
        CurvePointTables(fixtures::Join({before, points, after}), 0x40000);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, 0x40000 + before.size());
    EXPECT_EQ(found[0].size, points.size());
    EXPECT_EQ(found[0].what, "P-256 point table");

    Bytes corrupted = points;
    corrupted[40 * 64 + 40] ^= 1;  // the 41st point's y
    EXPECT_TRUE(CurvePointTables(corrupted, 0).empty());
    EXPECT_TRUE(CurvePointTables(Bytes(points.begin(), points.begin() + 48 * 64), 0).empty());
    EXPECT_EQ(CurvePointTables(Bytes(points.begin(), points.begin() + 32 * 64), 0).size(), 1u);
    EXPECT_TRUE(CurvePointTables(fixtures::RandomBytes(16384), 0).empty());
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// gcc's program with CRC-32C tables sliced by 8, AES's round tables and a gzip stream in its .rodata, as
// zlib, OpenSSL and curl carry them: their high entropy is expected by their values; random bytes written
// over part of them are an unexpected finding still.
TEST(KnownTables, TablesInAProgramAreExpectedAndAPayloadAmongThemIsNot) {
    testing::TempDir dir;
    const Bytes crc = CrcTables(0x82F63B78u, 4, 8);
    Bytes aes;
    for (int rotation = 0; rotation < 4; ++rotation) {
        Bytes te = AesRoundTable();
        for (std::size_t i = 0; i < te.size(); i += 4) {
            std::rotate(te.begin() + static_cast<std::ptrdiff_t>(i),
                        te.begin() + static_cast<std::ptrdiff_t>(i + static_cast<std::size_t>(rotation)),
                        te.begin() + static_cast<std::ptrdiff_t>(i + 4));
        }
        aes.insert(aes.end(), te.begin(), te.end());
    }
    std::string source = "#include <stdio.h>\nconst unsigned char tables[] __attribute__((aligned(64))) = {";
    // A resource compressed whole, as Qt's and GLib's are built in.
    const Bytes resource = fixtures::ToolOutput("gzip -9 -c", 1 << 20);
    for (const Bytes* table : {&crc, static_cast<const Bytes*>(&aes), &resource}) {
        for (const std::uint8_t b : *table) {
            source += std::to_string(b) + ",";
        }
    }
    source += "};\nint main(int argc, char** argv) { (void)argv; return tables[argc * 1000]; }\n";
    const std::string c = dir.Write("tables.c", Bytes(source.begin(), source.end()));
    const std::string program = dir.File("program");
    const auto run = testing::Shell(testing::Quoted(KESTREL_HOST_CC) + " -O2 -o " + testing::Quoted(program) +
                                    " " + testing::Quoted(c) + " 2>&1");
    ASSERT_TRUE(run.ok) << run.output;
    const FileAnalysis clean = AnalyzeFile(program);
    ASSERT_FALSE(clean.findings.empty());
    for (const Finding& f : clean.findings) {
        EXPECT_TRUE(f.expected) << f.why;
        EXPECT_TRUE(f.why.find("CRC-32C table") != std::string::npos ||
                    f.why.find("substitution table") != std::string::npos ||
                    f.why.find("gzip stream: it decodes to its end (1.0 MiB)") != std::string::npos)
            << f.why;
    }

    Bytes planted = ReadAll(program);
    const auto at = std::search(planted.begin(), planted.end(), crc.begin(), crc.end());
    ASSERT_NE(at, planted.end());
    const Bytes payload = fixtures::RandomBytes(4096, 9);
    const auto offset = static_cast<std::uint64_t>(at - planted.begin()) + 2048;
    std::copy(payload.begin(), payload.end(), planted.begin() + static_cast<std::ptrdiff_t>(offset));
    const FileAnalysis analysis = AnalyzeFile(dir.Write("planted", planted));
    std::size_t unexpected = 0;
    for (const Finding& f : analysis.findings) {
        const std::uint64_t begin = std::max(f.offset, offset);
        const std::uint64_t end = std::min(f.offset + f.size, offset + payload.size());
        unexpected += !f.expected && end > begin && 2 * (end - begin) >= payload.size();
    }
    EXPECT_EQ(unexpected, 1u);
}

}  // namespace
}  // namespace kestrel::analysis
