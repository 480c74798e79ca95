// The JSON record read back into an analysis, as far as the writers use it: the map, every region's and
// the file's verdict, reasons, architecture, statistics and stretches, and its findings. Keys missing from a
// record (one stored before they were added, or of a file judged without statistics) keep their defaults.
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "core/stats/architecture.h"
#include "formats/utf8_text.h"
#include "writers/json_record.h"
#include "writers/statistics_fields.h"

namespace kestrel::writers {
namespace {

using Json = nlohmann::json;

// The enumerator whose record name is name, of the `count` values from 0.
template <typename Enum, typename NameOf>
Enum FromName(const std::string& name, int count, NameOf nameOf, const char* what) {
    // Tries the values 0 to count - 1 through the naming function the caller passes, so no second
    // list of spellings is kept here. The enumerators must run from 0 without gaps, and one at or
    // past count is refused as unknown.
    for (int i = 0; i < count; ++i) {
        if (nameOf(static_cast<Enum>(i)) == name) {
            return static_cast<Enum>(i);
        }
    }
    throw std::invalid_argument(std::string("unknown ") + what + " \"" + name + "\"");
}

template <typename T>
std::optional<T> Optional(const Json& record, const char* key) {
    // A null counts as absent, since the writers put null where a value does not exist. A present
    // value of the wrong type makes get throw instead of falling back.
    const auto it = record.find(key);
    return it == record.end() || it->is_null() ? std::nullopt : std::optional<T>(it->get<T>());
}

template <typename T>
T Value(const Json& record, const char* key, T otherwise) {
    // T follows the type of otherwise unless the call names it: 64-bit fields spell out
    // std::uint64_t, because a plain 0 would make the read an int.
    return Optional<T>(record, key).value_or(otherwise);
}

stats::Verdict VerdictFrom(const std::string& name) {
    return FromName<stats::Verdict>(name, static_cast<int>(std::size(stats::kAllVerdicts)),
                                    stats::VerdictName, "verdict");
}

stats::BlockStatistics StatisticsFrom(const Json& s, std::uint64_t length, double entropy) {
    // Length and entropy come in as arguments because the record keeps them beside the statistics,
    // as the region's own size and entropy.
    stats::BlockStatistics statistics;
    statistics.length = length;
    statistics.entropy = entropy;
    // The fallback is the member's own initial value, so a missing key leaves the field as it was
    // when statistics was declared.
    for (const auto& [key, member] : kStatisticsDoubles) {
        statistics.*member = Value(s, key, statistics.*member);
    }
    statistics.distinct = Value(s, "distinct", 0);
    statistics.mostCommon = Value(s, "most_common", 0);
    const auto ones = s.find("bit_ones");
    if (ones != s.end() && ones->is_array()) {
        for (std::size_t i = 0; i < statistics.bits.ones.size() && i < ones->size(); ++i) {
            statistics.bits.ones[i] = (*ones)[i].get<double>();
        }
    }
    statistics.bits.balanceChiSquare = Value(s, "bit_balance_chi_square", statistics.bits.balanceChiSquare);
    statistics.bits.balanceP = Value(s, "bit_balance_p", statistics.bits.balanceP);
    statistics.bits.serial = Value(s, "bit_serial", statistics.bits.serial);
    statistics.bits.serialP = Value(s, "bit_serial_p", statistics.bits.serialP);
    // This array decides whether sequence exists at all. The other three keys cannot, as each may
    // be null although the bytes were seen in order; the coincidence list is null just when the
    // whole group is.
    const auto coincidence = s.find("index_of_coincidence");
    if (coincidence != s.end() && coincidence->is_array()) {
        stats::SequenceStatistics& q = statistics.sequence.emplace();
        q.monteCarloPi = Optional<double>(s, "monte_carlo_pi");
        q.piErrorPercent = Optional<double>(s, "pi_error");
        q.serialCorrelation = Optional<double>(s, "serial_correlation");
        for (std::size_t i = 0; i < q.coincidence.size() && i < coincidence->size(); ++i) {
            q.coincidence[i] = (*coincidence)[i].get<double>();
        }
    }
    return statistics;
}

// A record's "architecture": absent or null for anything but code.
std::optional<stats::Architecture> ArchitectureFrom(const Json& record) {
    if (const auto architecture = Optional<std::string>(record, "architecture")) {
        return FromName<stats::Architecture>(*architecture, stats::kArchitectureCount,
                                             stats::ArchitectureName, "architecture");
    }
    return std::nullopt;
}

// The result of a region's (or the file's) record; the statistics' length and entropy are the region's.
analysis::RegionResult ResultFrom(const Json& record, std::uint64_t length, double entropy) {
    analysis::RegionResult result;
    // A record without a verdict reads as empty, which keeps this function usable for unjudged
    // regions; RegionsFrom notes the missing key itself.
    result.judgement.verdict = VerdictFrom(Value<std::string>(record, "verdict", "empty"));
    for (const Json& reason : record.value("reasons", Json::array())) {
        result.judgement.reasons.push_back(reason.get<std::string>());
    }
    result.judgement.architecture = ArchitectureFrom(record);
    result.statistics = StatisticsFrom(record.value("statistics", Json::object()), length, entropy);
    // Null or a missing key leaves segments unset, while an empty array gives a list that exists
    // but holds nothing. Within an item, start, end, entropy and verdict are required, and at
    // throws when one is missing.
    const auto segments = record.find("segments");
    if (segments != record.end() && segments->is_array()) {
        auto& list = result.segments.emplace();
        for (const Json& item : *segments) {
            stats::Segment& segment = list.emplace_back();
            segment.start = item.at("start").get<std::uint64_t>();
            segment.end = item.at("end").get<std::uint64_t>();
            segment.entropy = item.at("entropy").get<double>();
            segment.verdict = VerdictFrom(item.at("verdict").get<std::string>());
            // Records written before stretches named their instruction set have no key.
            segment.architecture = ArchitectureFrom(item);
        }
    }
    return result;
}

formats::Region RegionFrom(const Json& record) {
    formats::Region region;
    // The kind is the one required key. The count rests on kResource being the last enumerator: a
    // kind added after it would be refused until this line names the new last one.
    region.kind = FromName<formats::RegionKind>(record.at("kind").get<std::string>(),
                                                static_cast<int>(formats::RegionKind::kResource) + 1,
                                                formats::KindName, "region kind");
    region.name = formats::NameFromUtf8(Value<std::string>(record, "name", ""));
    region.nameTruncated = Value(record, "name_truncated", false);
    region.offset = Value<std::uint64_t>(record, "offset", 0);
    region.size = Value<std::uint64_t>(record, "size", 0);
    region.address = Optional<std::uint64_t>(record, "address");
    region.vsize = Optional<std::uint64_t>(record, "vsize");
    region.index = Optional<std::uint64_t>(record, "index");
    region.entropy = Value(record, "entropy", 0.0);
    region.truncated = Value(record, "truncated", false);
    return region;
}

std::vector<std::string> WarningsFrom(const Json& record) {
    std::vector<std::string> warnings;
    for (const Json& warning : record.value("warnings", Json::array())) {
        warnings.push_back(formats::NameFromUtf8(warning.get<std::string>()));
    }
    return warnings;
}

analysis::FileAnalysis AnalysisFrom(const Json& record);

// What an embedded region holds, and the nested record under "map" that its analysis wrote.
void EmbeddedFrom(const Json& item, analysis::FileAnalysis& analysis, formats::Region& region) {
    // Must run right after the region's result was pushed to analysis.regions, since the id below
    // is taken from that list's size.
    formats::EmbeddedFile& file = region.embedded.emplace();
    file.format = Value<std::string>(item, "format", "");
    file.family = Value<std::string>(item, "family", "");
    file.detail = formats::NameFromUtf8(Value<std::string>(item, "detail", ""));
    file.sizeAtLeast = Value(item, "size_at_least", false);
    file.decodedSize = Optional<std::uint64_t>(item, "decoded_size");
    const auto map = item.find("map");
    if (map == item.end() || !map->is_object()) {
        return;
    }
    analysis::NestedAnalysis& nested = analysis.nested.emplace_back();
    // With three results pushed so far, the region is the third, id 2. The number runs over the
    // slices' regions and the file's own, not within one slice.
    nested.region = analysis::RegionId{analysis.regions.size() - 1};
    nested.decoded = Value<std::string>(*map, "offsets", "embedded") == "decoded";
    nested.base = Value<std::uint64_t>(*map, "base", 0);
    // The nested map goes through the same reader, so embedded files may lie within embedded
    // files, and its region ids start again from 0.
    nested.analysis = std::make_shared<const analysis::FileAnalysis>(AnalysisFrom(*map));
}

// The regions of a list, and their results when the record has them.
void RegionsFrom(const Json& list, std::vector<formats::Region>& regions, analysis::FileAnalysis& analysis,
                 bool& judged) {
    // A result is pushed even for an item without a verdict, so that positions in analysis.regions
    // keep matching the order in which regions are read and nested ids stay right. judged is
    // carried over between calls: one item without a verdict turns it false for good.
    for (const Json& item : list) {
        regions.push_back(RegionFrom(item));
        // The reference lasts until the next push_back to regions; EmbeddedFrom fills the region
        // through it and adds nothing to that vector.
        formats::Region& region = regions.back();
        judged = judged && item.contains("verdict");
        analysis.regions.push_back(ResultFrom(item, region.size, region.entropy));
        if (item.contains("format") && region.kind == formats::RegionKind::kEmbedded) {
            EmbeddedFrom(item, analysis, region);
        }
    }
}

// The curve as CurveJson writes it: its points as five arrays of the same length.
analysis::Curve CurveFrom(const Json& record) {
    analysis::Curve curve;
    curve.window = Value<std::uint32_t>(record, "window", 0);
    curve.step = Value<std::uint64_t>(record, "step", 0);
    curve.expectedRandom = Value(record, "expected_random", 0.0);
    const Json& start = record.at("start");
    const Json& end = record.at("end");
    const Json& min = record.at("min");
    const Json& mean = record.at("mean");
    const Json& max = record.at("max");
    // The length of start sets the number of points. If another array is shorter, its at throws;
    // entries past that length in a longer one are not read.
    for (std::size_t i = 0; i < start.size(); ++i) {
        curve.points.push_back({start.at(i).get<std::uint64_t>(), end.at(i).get<std::uint64_t>(),
                                min.at(i).get<double>(), mean.at(i).get<double>(), max.at(i).get<double>()});
    }
    return curve;
}

}  // namespace

analysis::FileAnalysis FromJsonRecord(const nlohmann::json& record) {
    return AnalysisFrom(record);
}

namespace {

analysis::FileAnalysis AnalysisFrom(const Json& record) {
    analysis::FileAnalysis analysis;
    formats::FileMap& map = analysis.map;
    map.path = Value<std::string>(record, "path", "");
    map.status = FromName<formats::MapStatus>(Value<std::string>(record, "status", "ok"),
                                              static_cast<int>(formats::MapStatus::kReadError) + 1,
                                              formats::StatusName, "status");
    map.size = Value<std::uint64_t>(record, "size", 0);
    // For a file that could not be mapped, just the path, status, size and error are read; regions
    // and verdicts are not looked for.
    if (map.status != formats::MapStatus::kOk) {
        map.error = Value<std::string>(record, "error", "");
        return analysis;
    }
    map.entropy = Value(record, "entropy", 0.0);
    map.fat = Value(record, "fat", false);
    // Shared by the region lists below, so that a single region without a verdict marks the whole
    // record as unjudged.
    bool judged = true;
    for (const Json& item : record.value("slices", Json::array())) {
        formats::Slice& slice = map.slices.emplace_back();
        slice.format = FromName<formats::SliceFormat>(item.at("format").get<std::string>(),
                                                      static_cast<int>(formats::SliceFormat::kRaw) + 1,
                                                      formats::FormatName, "format");
        slice.machine = Value<std::string>(item, "machine", "");
        if (const auto endian = Optional<std::string>(item, "endian")) {
            slice.endian = FromName<Endian>(*endian, 2, formats::EndianName, "byte order");
        }
        slice.offset = Value<std::uint64_t>(item, "offset", 0);
        slice.size = Value<std::uint64_t>(item, "size", 0);
        slice.reason = Value<std::string>(item, "reason", "");
        // Slices are read before the file's own regions because region ids follow that order: two
        // slices of 3 and 2 regions take ids 0 to 4, and the file's first region is 5.
        RegionsFrom(item.value("regions", Json::array()), slice.regions, analysis, judged);
        slice.warnings = WarningsFrom(item);
    }
    RegionsFrom(record.value("regions", Json::array()), map.regions, analysis, judged);
    map.warnings = WarningsFrom(record);
    // Clearing the whole list rather than part of it keeps an index from pointing at another
    // region's result.
    if (!judged) {
        analysis.regions.clear();  // a record without statistics: no region has a result
    }
    // The top level uses the same keys as a region's record, so one function reads both; size and
    // entropy are the file's.
    analysis.file = ResultFrom(record, map.size, map.entropy);
    for (const Json& item : record.value("findings", Json::array())) {
        analysis::Finding& f = analysis.findings.emplace_back();
        f.offset = Value<std::uint64_t>(item, "offset", 0);
        f.size = Value<std::uint64_t>(item, "size", 0);
        // Here a missing verdict reads as random, not as empty as it does for a region.
        f.verdict = VerdictFrom(Value<std::string>(item, "verdict", "random"));
        f.expected = Value(item, "expected", false);
        f.what = formats::NameFromUtf8(Value<std::string>(item, "what", ""));
        f.why = formats::NameFromUtf8(Value<std::string>(item, "why", ""));
    }
    // The report's records carry their curve.
    const auto curve = record.find("curve");
    if (curve != record.end() && curve->is_object()) {
        analysis.curve = CurveFrom(*curve);
    }
    return analysis;
}

}  // namespace

}  // namespace kestrel::writers
