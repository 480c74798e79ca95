// The record's text writer against the JSON library's dump of the same values: byte for byte, for every kind
// of string (escapes, control bytes, each malformed UTF-8 shape) and for doubles of every magnitude.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "writers/json_text.h"

namespace kestrel::testing {
namespace {

using nlohmann::ordered_json;

std::string Dumped(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

TEST(JsonText, StringsAreWrittenAsTheLibraryDumpsThem) {
    std::string everyByte;
    for (int c = 0; c < 256; ++c) {
        everyByte += static_cast<char>(c);
    }
    const std::vector<std::string> cases = {
        "",
        ".text",
        "a,\"b\n\\c\t\r\b\f",
        std::string("nul\0in the middle", 17),
        "\x01\x1f\x7f del and units",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",  // two, three and four bytes
        "x\xff",                                      // a byte that never starts a sequence
        "x\xfe y",
        "\xC3",                // cut at the end
        "\xE2\x82 then text",  // cut in the middle
        "\xC0\xAF",            // overlong
        "\xED\xA0\x80",        // a surrogate
        "\xF4\x90\x80\x80",    // past U+10FFFF
        "\x80\x80 stray continuations",
        "ok \xC3\xA9 then bad \xE9 then \xC3\xA9",
        everyByte,
    };
    for (const std::string& text : cases) {
        std::string out;
        writers::JsonText(out).String(text);
        EXPECT_EQ(out, Dumped(ordered_json(text))) << ::testing::PrintToString(text);
    }
}

TEST(JsonText, NumbersAreWrittenAsTheLibraryDumpsThem) {
    std::vector<double> doubles = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.5,
                                   0.1,
                                   1e-5,
                                   1.5e-7,
                                   123456789012345.0,
                                   1e15,
                                   1e16,
                                   1e21,
                                   7.999999999999999,
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max(),
                                   std::nan(""),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity()};
    std::mt19937_64 random(21);
    for (int i = 0; i < 20000; ++i) {
        doubles.push_back(std::bit_cast<double>(random()));
        doubles.push_back(static_cast<double>(random() % 1000000) / 1e6);
    }
    ordered_json tree = ordered_json::array();
    std::string out;
    writers::JsonText text(out);
    text.BeginArray();
    for (const double value : doubles) {
        tree.push_back(value);
        text.Double(value);
    }
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{42}, ~std::uint64_t{0}}) {
        tree.push_back(value);
        text.Unsigned(value);
    }
    for (const std::int64_t value : {std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
        tree.push_back(value);
        text.Signed(value);
    }
    text.EndArray();
    EXPECT_EQ(out, Dumped(tree));
}

TEST(JsonText, NestingPlacesCommasAsTheLibraryDoes) {
    ordered_json tree = {{"a", ordered_json::array()},
                         {"b", {{"c", nullptr}, {"d", true}, {"e", ordered_json::object()}}},
                         {"f", {1, ordered_json::array({2, 3}), ordered_json::object(), false}}};
    std::string out;
    writers::JsonText text(out);
    text.BeginObject();
    text.Key("a").BeginArray();
    text.EndArray();
    text.Key("b").BeginObject();
    text.Key("c").Null();
    text.Key("d").Bool(true);
    text.Key("e").BeginObject();
    text.EndObject();
    text.EndObject();
    text.Key("f").BeginArray();
    text.Signed(1);
    text.BeginArray();
    text.Signed(2);
    text.Signed(3);
    text.EndArray();
    text.BeginObject();
    text.EndObject();
    text.Bool(false);
    text.EndArray();
    text.EndObject();
    EXPECT_EQ(out, Dumped(tree));
}

}  // namespace
}  // namespace kestrel::testing
