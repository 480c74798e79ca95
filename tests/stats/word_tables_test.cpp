#include "core/stats/word_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/stats/block_statistics.h"
#include "core/stats/thresholds.h"
#include "core/stats/verdict.h"
#include "tests/stats/stats_fixtures.h"
#include "tests/stats/tool_output.h"

namespace kestrel::stats {
namespace {

using testing::Bytes;

// Doubles between 1 and 2, as a math library's tables hold them: the exponent's bytes hardly vary.
Bytes Doubles(std::size_t count) {
    std::mt19937_64 random(7);
    Bytes bytes(8 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const double value = 1.0 + static_cast<double>(random() >> 11) / 9007199254740992.0;
        std::memcpy(bytes.data() + 8 * i, &value, 8);
    }
    return bytes;
}

// Tables of numbers are found at their width and lane, from counts modulo 8 and modulo 4 alike; random,
// compressed and encrypted bytes, and blocks too short, are none. A streamed block judged high-entropy that
// is such a table is data, named so.
TEST(WordTables, TablesOfNumbersAndNothingElse) {
    struct Case {
        const char* name;
        Bytes bytes;
        unsigned width;  // 0: no table
        unsigned lane;
        bool high;  // of the entropy of compressed bytes, which the table rule judges data
    };
    const Case cases[] = {
        {"code points", testing::CodePoints(4096), 2, 1, true},
        {"doubles", Doubles(1024), 8, 7, false},
        {"random", testing::RandomBytes(65536), 0, 0, true},
        {"xz output", testing::ToolOutput("xz -6 -c", 1 << 20), 0, 0, true},
        {"zstd output", testing::ToolOutput("zstd -q -3 -c", 1 << 20), 0, 0, true},
        {"too short", testing::CodePoints(500), 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WordTable> eight = FindWordTable(CountWordLanes(c.bytes));
        LaneCounts lanes;
        lanes.Add(c.bytes);
        const std::optional<WordTable> four = FindWordTable(lanes.lanes());
        ASSERT_EQ(eight.has_value(), c.width != 0);
        ASSERT_EQ(four.has_value(), c.width != 0);
        const Judgement judged = Judge(StatisticsOf(testing::View(c.bytes)));
        if (c.width == 0) {
            EXPECT_EQ(judged.reasons.at(0).find("a table of"), std::string::npos) << judged.reasons.at(0);
            EXPECT_EQ(judged.verdict == Verdict::kCompressed || judged.verdict == Verdict::kRandom, c.high);
            continue;
        }
        EXPECT_EQ(eight->width, c.width);
        EXPECT_EQ(eight->lane, c.lane);
        EXPECT_EQ(four->width, std::min(c.width, 4u));
        EXPECT_LE(eight->entropy, eight->randomEntropy - kWordLaneDeficitBits);
        EXPECT_EQ(judged.verdict, Verdict::kData);
        if (!c.high) {
            continue;
        }
        EXPECT_EQ(judged.reasons.at(0).rfind("a table of " + std::to_string(8 * c.width) + "-bit numbers", 0),
                  0u)
            << judged.reasons.at(0);
    }
}

}  // namespace
}  // namespace kestrel::stats
