// diff's text: the exact change in size beside the rounded sizes, whatever the sizes.
#include "cli/diff_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>

#include "report/report.h"

namespace kestrel {
namespace {

using nlohmann::json;

// Builds the smallest record the diff needs here: one slice with one section. Only the size varies
// between two records, in the file and in its section alike, so nothing else can differ. The call
// to json::array keeps the single region inside an array.
json Record(std::uint64_t size) {
    const json region = {{"kind", "section"}, {"name", "s"}, {"offset", 0}, {"size", size}, {"entropy", 1.0}};
    return {{"path", "f"},
            {"status", "ok"},
            {"size", size},
            {"slices", {{{"machine", "x86-64"}, {"regions", json::array({region})}}}}};
}

TEST(DiffText, SizeChangesAreExactAt64Bits) {
    struct Case {
        std::uint64_t before;
        std::uint64_t after;
        const char* change;
    };
    // UINT64_MAX less 16 is 18446744073709551599, too large for a signed 64-bit integer and not
    // exact as a double. The closing tab and the opening parenthesis pin the whole number.
    for (const Case& c : {Case{16, UINT64_MAX, " (+18446744073709551599 bytes)\t"},
                          Case{UINT64_MAX, 16, " (-18446744073709551599 bytes)\t"},
                          Case{0x4000, 0x3000, "16.0 KiB -> 12.0 KiB (-4096 bytes)\t"}}) {
        std::ostringstream out;
        WriteDiffText(out, report::DiffRecords(Record(c.before), Record(c.after), report::Align::kOffset));
        EXPECT_NE(out.str().find(std::string("changed\tsection\ts\tsize ")), std::string::npos) << out.str();
        EXPECT_NE(out.str().find(c.change), std::string::npos) << out.str();
    }
    // Equal sizes must leave no byte change in the text.
    std::ostringstream same;
    WriteDiffText(same, report::DiffRecords(Record(7), Record(7), report::Align::kOffset));
    EXPECT_EQ(same.str().find("bytes)"), std::string::npos) << same.str();
}

}  // namespace
}  // namespace kestrel
