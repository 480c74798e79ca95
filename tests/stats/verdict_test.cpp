#include "core/stats/verdict.h"

#include <gtest/gtest.h>

#include "core/stats/thresholds.h"

#include <fstream>
#include <iterator>

#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "tests/stats/stats_fixtures.h"
#include "tests/stats/tool_output.h"

namespace kestrel::stats {
namespace {

using testing::Bytes;

Bytes Xor(Bytes bytes, const Bytes& key) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ key[i % key.size()]);
    }
    return bytes;
}

// Text in an alphabet: each random byte spelled as its symbols (base64: 3 bytes as 4 symbols; hex: 2).
Bytes Base64(const Bytes& bytes) {
    static const char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (std::uint32_t k = 4; k-- > 0;) {
            out.push_back(static_cast<std::uint8_t>(kSymbols[(v >> (6 * k)) & 63]));
        }
        if (out.size() % 77 == 76) {
            out.push_back('\n');
        }
    }
    return out;
}

Bytes Hex(const Bytes& bytes) {
    Bytes out;
    for (const std::uint8_t b : bytes) {
        out.push_back(static_cast<std::uint8_t>("0123456789abcdef"[b >> 4]));
        out.push_back(static_cast<std::uint8_t>("0123456789abcdef"[b & 15]));
    }
    return out;
}

// Random bytes with one value in twenty forced to zero: high entropy, counts far from uniform.
Bytes BiasedRandom(std::size_t size) {
    Bytes out = testing::RandomBytes(size, 3);
    for (std::size_t i = 0; i < size; i += 20) {
        out[i] = 0;
    }
    return out;
}

// Every value equally often, but each byte a small step from the one before: the counts pass, the neighbours
// do not.
Bytes Drifting(std::size_t size) {
    const Bytes steps = testing::RandomBytes(size, 5);
    Bytes out(size);
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < size; ++i) {
        x = static_cast<std::uint8_t>(x + steps[i] % 96);
        out[i] = x;
    }
    return out;
}

struct Case {
    const char* name;
    Bytes bytes;
    Verdict verdict;
    const char* firstReason;  // a phrase the deciding reason contains
};

TEST(Verdict, SmallFixtures) {
    Bytes nearlyPadding = testing::Repeated(4000, 0xCC);
    const Bytes noise = testing::RandomBytes(96);
    nearlyPadding.insert(nearlyPadding.end(), noise.begin(), noise.end());
    const Case cases[] = {
        {"empty", {}, Verdict::kEmpty, "no bytes"},
        {"zeros", testing::Repeated(4096, 0), Verdict::kPadding, "100.0% of the bytes are 0x00"},
        {"nearly 0xCC", nearlyPadding, Verdict::kPadding, "are 0xCC"},
        {"text 256", testing::Text(256), Verdict::kText, "printable ASCII"},
        {"text 64 KiB", testing::Text(65536), Verdict::kText, "printable ASCII"},
        {"code 256", testing::CodeLike(256), Verdict::kCode, "x86 opcode"},
        {"code 64 KiB", testing::CodeLike(65536), Verdict::kCode, "x86 opcode"},
        {"masked code", Xor(testing::CodeLike(8192), {0x5A}), Verdict::kData, "XOR-masked with 0x5A"},
        {"base64", Base64(testing::RandomBytes(6000)), Verdict::kEncoded, "base64 alphabet"},
        {"hex", Hex(testing::RandomBytes(3000)), Verdict::kEncoded, "hexadecimal digits"},
        {"random 256", testing::RandomBytes(256), Verdict::kRandom, "entropy"},
        {"random 64 KiB", testing::RandomBytes(65536), Verdict::kRandom, "entropy"},
        {"biased random", BiasedRandom(65536), Verdict::kCompressed, "byte counts not uniform"},
        {"drifting", Drifting(65536), Verdict::kCompressed, "neighbouring bytes depend"},
        {"ramp", testing::Ascending(4096), Verdict::kData, "far more even"},
        {"ten bytes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Verdict::kData, "too few to judge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Judgement j = Judge(StatisticsOf(testing::View(c.bytes)));
        EXPECT_EQ(VerdictName(j.verdict), VerdictName(c.verdict));
        ASSERT_FALSE(j.reasons.empty());
        EXPECT_NE(j.reasons[0].find(c.firstReason), std::string::npos) << j.reasons[0];
    }
}

// A region or stretch of a file needs kMinimumEvidenceLength bytes before high entropy counts: shorter
// random or compressed bytes are "too few bytes to judge", with their entropy; every other verdict stands.
TEST(Verdict, RegionsNeedEnoughBytesForHighEntropy) {
    const struct {
        const char* name;
        Bytes bytes;
        Verdict verdict;
        const char* firstReason;
    } cases[] = {
        {"23 distinct bytes", testing::Ascending(23), Verdict::kData,
         "only 23 bytes: too few bytes to judge"},
        {"random, one byte short", testing::RandomBytes(kMinimumEvidenceLength - 1), Verdict::kData,
         "too few bytes to judge"},
        {"biased random 1 KiB", BiasedRandom(1024), Verdict::kData, "too few bytes to judge"},
        {"random at the threshold", testing::RandomBytes(kMinimumEvidenceLength), Verdict::kRandom,
         "entropy"},
        {"random 64 KiB", testing::RandomBytes(65536), Verdict::kRandom, "entropy"},
        {"biased random 64 KiB", BiasedRandom(65536), Verdict::kCompressed, "byte counts not uniform"},
        {"code 256", testing::CodeLike(256), Verdict::kCode, "x86 opcode"},
        {"text 256", testing::Text(256), Verdict::kText, "printable ASCII"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Judgement j = JudgeRegion(StatisticsOf(testing::View(c.bytes)));
        EXPECT_EQ(VerdictName(j.verdict), VerdictName(c.verdict));
        ASSERT_GE(j.reasons.size(), 2u);
        EXPECT_NE(j.reasons[0].find(c.firstReason), std::string::npos) << j.reasons[0];
        if (j.verdict == Verdict::kData) {
            EXPECT_NE(j.reasons[1].find("entropy "), std::string::npos) << j.reasons[1];
        }
    }
}

TEST(Verdict, RandomSaysBothReadingsArePossible) {
    const Judgement j = Judge(StatisticsOf(testing::View(testing::RandomBytes(4096))));
    ASSERT_EQ(j.verdict, Verdict::kRandom);
    ASSERT_GE(j.reasons.size(), 3u);
    EXPECT_NE(j.reasons[0].find("sd"), std::string::npos);
    EXPECT_NE(j.reasons[1].find("consistent with uniform"), std::string::npos);
    EXPECT_NE(j.reasons.back().find("encrypted, or compressed"), std::string::npos);
}

// Counts alone cannot see neighbours: the drifting stream's counts look uniform.
TEST(Verdict, CountsAloneJudgeByCounts) {
    const BlockStatistics streamed = StatisticsOf(testing::View(Drifting(65536)));
    EXPECT_EQ(Judge(streamed).verdict, Verdict::kCompressed);
    EXPECT_EQ(Judge(StatisticsFromCounts(streamed.counts)).verdict, Verdict::kRandom);
    EXPECT_EQ(
        Judge(StatisticsFromCounts(StatisticsOf(testing::View(testing::CodeLike(4096))).counts)).verdict,
        Verdict::kCode);
}

// A short repeating key shows as a peak in the index of coincidence at its length.
TEST(Verdict, RepeatingKeyShowsAsCoincidencePeak) {
    const Judgement j =
        Judge(StatisticsOf(testing::View(Xor(testing::Text(16384), {0x13, 0x9C, 0x44, 0xE1, 0x07}))));
    EXPECT_EQ(j.verdict, Verdict::kData);
    bool found = false;
    for (const std::string& reason : j.reasons) {
        found = found || reason.find("repeating every 5 bytes") != std::string::npos;
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(j.reasons);
}

// Real compressors' and a real cipher's output of a real program (the cmake that configured the build):
// deflate and bzip2 are told apart from random bytes, xz and AES-CTR are not, and the random verdict says
// both are possible.
TEST(Verdict, RealCompressorsAndCipher) {
    struct Tool {
        const char* command;  // reads the program on standard input
        Verdict verdict;
    };
    const Tool tools[] = {
        {"gzip -9 -n -c", Verdict::kCompressed},
        {"bzip2 -9 -c", Verdict::kCompressed},
        {"xz -6 -c", Verdict::kRandom},
        {"openssl enc -aes-256-ctr -nosalt -K "
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f "
         "-iv 0f0e0d0c0b0a09080706050403020100",
         Verdict::kRandom},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.command);
        // The first MiB of the program: every output is a few hundred KiB.
        const Bytes bytes = testing::ToolOutput(tool.command, 1048576);
        ASSERT_GT(bytes.size(), 100000u);
        const Judgement j = Judge(StatisticsOf(testing::View(bytes)));
        EXPECT_EQ(VerdictName(j.verdict), VerdictName(tool.verdict)) << j.reasons[0];
    }
}

}  // namespace
}  // namespace kestrel::stats
