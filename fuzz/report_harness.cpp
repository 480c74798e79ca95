// Two map records, as JSON Lines, compared and written as text and as pages: records come from files users
// keep and edit, so every field may be missing, of the wrong type or absurd. The comparison must hold its own
// promises whatever they hold.
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli/diff_text.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/harness.h"
#include "report/report.h"

namespace kestrel::fuzz {
namespace {

using nlohmann::json;

// The exact difference after - before of two 64-bit sizes, as decimal text with its sign.
std::string ExactChange(std::uint64_t before, std::uint64_t after) {
    if (after >= before) {
        return after == before ? "0" : "+" + std::to_string(after - before);
    }
    return "-" + std::to_string(before - after);
}

void CheckSizeChange(const json& entry, const json& a, const json& b) {
    if (!a.is_object() || !b.is_object() || !a.contains("size") || !b.contains("size")) {
        return;
    }
    const std::uint64_t before = a["size"].get<std::uint64_t>();
    const std::uint64_t after = b["size"].get<std::uint64_t>();
    FuzzCheck(entry.value("size_change_text", "") == ExactChange(before, after),
              "size_change_text is the exact difference");
    const json& change = entry["size_change"];
    if (after >= before) {
        FuzzCheck(change.is_number_unsigned() && change.get<std::uint64_t>() == after - before,
                  "a growth is exact");
    } else if (before - after <= std::uint64_t{1} << 63) {
        const std::int64_t value = change.is_number_integer() ? change.get<std::int64_t>() : 0;
        // The magnitude of a negative value, -2^63 included, without a wrap.
        FuzzCheck(value < 0 && static_cast<std::uint64_t>(-(value + 1)) + 1 == before - after,
                  "a shrinking of at most 2^63 is exact");
    } else {
        FuzzCheck(change.get<std::int64_t>() == INT64_MIN && entry.value("size_change_saturated", false),
                  "a larger shrinking is saturated and said so");
    }
}

void CheckDiff(const json& diff) {
    CheckSizeChange(diff, diff["a"], diff["b"]);
    std::map<std::string, int> counts;
    for (const json& entry : diff["regions"]) {
        const std::string change = entry["change"];
        ++counts[change];
        FuzzCheck((change == "only_b") == entry["a"].is_null(), "only_b entries have no a side");
        FuzzCheck((change == "only_a") == entry["b"].is_null(), "only_a entries have no b side");
        CheckSizeChange(entry, entry["a"], entry["b"]);
    }
    const json& summary = diff["summary"];
    FuzzCheck(summary["changed"] == counts["changed"] && summary["only_a"] == counts["only_a"] &&
                  summary["only_b"] == counts["only_b"] &&
                  summary["matched"] == counts["changed"] + counts["same"],
              "the summary counts the entries");
}

}  // namespace

void FuzzReportDiff(std::span<const std::uint8_t> input) {
    const std::string text(input.begin(), input.end());
    const std::size_t newline = text.find('\n');
    const json a = json::parse(text.substr(0, newline), nullptr, false);
    const json b =
        newline == std::string::npos ? json::object() : json::parse(text.substr(newline + 1), nullptr, false);
    if (a.is_discarded() || b.is_discarded()) {
        return;
    }
    for (const report::Align align : {report::Align::kOffset, report::Align::kRegions}) {
        const json diff = report::DiffRecords(a, b, align);
        CheckDiff(diff);
        std::ostringstream out;
        WriteDiffText(out, diff);
        report::WriteDiffHtml(out, a, b, diff);
    }
    std::ostringstream page;
    report::WriteReportHtml(page, json::array({a, b}));
}

}  // namespace kestrel::fuzz
