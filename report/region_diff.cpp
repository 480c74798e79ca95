#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "report/alignment.h"
#include "report/record_fields.h"
#include "report/report.h"

namespace kestrel::report {
namespace {

using nlohmann::json;

// Points at its region inside the caller's record rather than copying it, so it is valid only
// while that record stays unmodified.
struct Region {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    const json* record = nullptr;
};

// Regions keyed by slice, kind and name; each list in offset order.
using Key = std::tuple<std::string, std::string, std::string>;
using RegionIndex = std::map<Key, std::vector<Region>>;

// A slice's part of the key: its machine and its rank among the file's slices of that machine, so that the
// slices of two fat files pair by architecture. A file of one slice pairs with the other's one slice.
std::vector<std::string> SliceKeys(const json& slices) {
    std::vector<std::string> keys;
    // The empty key leaves the machine out, so two single-slice files pair even when their
    // machines differ.
    if (slices.size() == 1) {
        keys.emplace_back();
        return keys;
    }
    std::map<std::string, int> seen;
    for (const json& slice : slices) {
        const std::string machine = TextField(slice, "machine");
        // Slices x, y, x get the keys x#0, y#0, x#1.
        keys.push_back(machine + "#" + std::to_string(seen[machine]++));
    }
    return keys;
}

// The file's own regions (a fat file's header, the gaps between slices) and each slice's.
RegionIndex IndexRegions(const json& record) {
    RegionIndex index;
    const auto add = [&](const std::string& slice, const json& regions) {
        for (const json& region : regions) {
            if (region.is_object()) {
                index[{slice, TextField(region, "kind"), TextField(region, "name")}].push_back(
                    {CountField(region, "offset").value_or(0), CountField(region, "size").value_or(0),
                     &region});
            }
        }
    };
    add("file", ArrayField(record, "regions"));
    const json& slices = ArrayField(record, "slices");
    const std::vector<std::string> keys = SliceKeys(slices);
    for (std::size_t s = 0; s < slices.size(); ++s) {
        add(keys[s], ArrayField(slices[s], "regions"));
    }
    for (auto& [key, regions] : index) {
        // Rank in this order decides the pairing. Regions with equal offsets keep the record's
        // order, and a missing offset sorts as 0.
        std::stable_sort(regions.begin(), regions.end(),
                         [](const Region& x, const Region& y) { return x.offset < y.offset; });
    }
    return index;
}

json Side(const Region& region) {
    json side = {{"offset", region.offset}, {"size", region.size}};
    if (const auto entropy = RealField(*region.record, "entropy")) {
        side["entropy"] = *entropy;
    }
    if (const std::string verdict = TextField(*region.record, "verdict"); !verdict.empty()) {
        side["verdict"] = verdict;
    }
    return side;
}

json FileSide(const json& record) {
    json side = {{"path", TextField(record, "path")}};
    if (const std::string bytes = TextField(record, "path_bytes"); !bytes.empty()) {
        side["path_bytes"] = bytes;
    }
    side["status"] = TextField(record, "status");
    if (const auto size = CountField(record, "size")) {
        side["size"] = *size;
    }
    if (const auto entropy = RealField(record, "entropy")) {
        side["entropy"] = *entropy;
    }
    if (const std::string verdict = TextField(record, "verdict"); !verdict.empty()) {
        side["verdict"] = verdict;
    }
    return side;
}

// The change from before to after: exact as a JSON integer wherever one holds it (every growth, and any
// shrinking by at most 2^63 bytes), else saturated at -2^63 and said so; and always as signed decimal text,
// which readers whose numbers are doubles (the page) show as it is.
void AddSizeChange(json& entry, std::uint64_t before, std::uint64_t after) {
    if (after >= before) {
        const std::uint64_t growth = after - before;
        entry["size_change"] = growth;
        entry["size_change_text"] = (growth > 0 ? "+" : "") + std::to_string(growth);
        return;
    }
    const std::uint64_t shrinking = before - after;
    constexpr std::uint64_t kLargestNegated = std::uint64_t{1} << 63;  // the magnitude of INT64_MIN
    if (shrinking <= kLargestNegated) {
        // -(shrinking - 1) - 1 never negates INT64_MIN.
        entry["size_change"] = -static_cast<std::int64_t>(shrinking - 1) - 1;
    } else {
        entry["size_change"] = INT64_MIN;
        entry["size_change_saturated"] = true;
    }
    entry["size_change_text"] = "-" + std::to_string(shrinking);
}

// The change from a to b of each field both have: sizes as signed differences, entropies as b - a, and
// whether the verdicts differ.
void AddChanges(json& entry, const json& a, const json& b) {
    if (a.contains("size") && b.contains("size")) {
        AddSizeChange(entry, a["size"].get<std::uint64_t>(), b["size"].get<std::uint64_t>());
    }
    if (a.contains("entropy") && b.contains("entropy")) {
        entry["entropy_change"] = b["entropy"].get<double>() - a["entropy"].get<double>();
    }
    if (a.contains("verdict") || b.contains("verdict")) {
        entry["verdict_change"] = a.value("verdict", "") != b.value("verdict", "");
    }
}

std::uint64_t SaturatingAdd(std::uint64_t x, std::uint64_t y) {
    // Tests the room left before adding, as the sum itself could wrap.
    return y <= UINT64_MAX - x ? x + y : UINT64_MAX;
}

bool Changed(const json& entry) {
    return entry.value("size_change_text", "0") != "0" || entry.value("entropy_change", 0.0) != 0.0 ||
           entry.value("verdict_change", false);
}

}  // namespace

json DiffRecords(const json& a, const json& b, Align align) {
    const RegionIndex before = IndexRegions(a);
    const RegionIndex after = IndexRegions(b);
    json regions = json::array();
    std::vector<std::pair<Region, Region>> pairs;
    // Seeded so that the summary shows all four even at zero. Matched includes the changed pairs;
    // unchanged ones have no count of their own.
    std::map<std::string, int> counts{{"matched", 0}, {"changed", 0}, {"only_a", 0}, {"only_b", 0}};
    const auto add = [&](const Key& key, const Region* x, const Region* y) {
        json entry = {{"slice", std::get<0>(key)},
                      {"kind", std::get<1>(key)},
                      {"name", std::get<2>(key)},
                      {"a", x != nullptr ? Side(*x) : json()},
                      {"b", y != nullptr ? Side(*y) : json()}};
        std::string change = x == nullptr ? "only_b" : "only_a";
        if (x != nullptr && y != nullptr) {
            // Adds keys to entry while holding references to two of its members. That works
            // because json keeps objects in a std::map, where insertion moves no element;
            // ordered_json would not allow it. The same holds for diff below.
            AddChanges(entry, entry["a"], entry["b"]);
            pairs.emplace_back(*x, *y);
            ++counts["matched"];
            change = Changed(entry) ? "changed" : "same";
        }
        if (change != "same") {
            ++counts[change];
        }
        entry["change"] = change;
        regions.push_back(std::move(entry));
    };
    for (const auto& [key, list] : before) {
        const auto other = after.find(key);
        // With three regions in the first file and two in the second, the first two pair by rank
        // and the third is only_a.
        const std::size_t paired = other == after.end() ? 0 : std::min(list.size(), other->second.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            add(key, &list[i], i < paired ? &other->second[i] : nullptr);
        }
        for (std::size_t i = paired; other != after.end() && i < other->second.size(); ++i) {
            add(key, nullptr, &other->second[i]);
        }
    }
    // The loop above visits only the first file's keys, so keys found in the second alone are
    // added here.
    for (const auto& [key, list] : after) {
        if (before.find(key) == before.end()) {
            for (const Region& region : list) {
                add(key, nullptr, &region);
            }
        }
    }
    // In file order: by the first file's offset, a region only the second has by its own.
    const auto firstOffset = [](const json& entry) {
        const json& side = entry["a"].is_null() ? entry["b"] : entry["a"];
        return side["offset"].get<std::uint64_t>();
    };
    // Entries at the same offset keep the order in which they were added.
    std::stable_sort(regions.begin(), regions.end(),
                     [&](const json& x, const json& y) { return firstOffset(x) < firstOffset(y); });

    json diff = {
        {"a", FileSide(a)}, {"b", FileSide(b)}, {"align", align == Align::kRegions ? "regions" : "offset"}};
    AddChanges(diff, diff["a"], diff["b"]);
    diff["summary"] = counts;
    diff["regions"] = std::move(regions);
    if (align == Align::kRegions) {
        std::vector<Anchor> candidates;
        for (const auto& [x, y] : pairs) {
            // Both ends of a pair are candidates: 100 to 150 against 120 to 180 gives (100, 120)
            // and (150, 180). They are collected in key order, not offset order.
            candidates.push_back({x.offset, y.offset});
            candidates.push_back({SaturatingAdd(x.offset, x.size), SaturatingAdd(y.offset, y.size)});
        }
        json anchors = json::array();
        for (const Anchor& anchor : AlignmentAnchors(candidates, CountField(a, "size").value_or(0),
                                                     CountField(b, "size").value_or(0))) {
            anchors.push_back({anchor.a, anchor.b});
        }
        diff["anchors"] = std::move(anchors);
    }
    return diff;
}

}  // namespace kestrel::report
