/*
 * Turns the verdicts on a file's regions into findings and a headline. FindFindings walks the
 * slices' regions and then the file's own with one running id, and AddCandidates turns high
 * regions or their stretches into candidates. Once drops overlapping ones, then a finding that no
 * format rule expects can still be explained by identified content before its sentences are
 * written. Headline builds the file's judgement from that finished list. JudgeSignatures rewrites
 * region verdicts in place, so it affects the findings only when it runs before FindFindings.
 */
#include "analysis/findings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>

#include "analysis/analysis.h"
#include "core/stats/thresholds.h"
#include "formats/utf8_text.h"

namespace kestrel::analysis {
namespace {

using formats::Region;
using formats::RegionKind;
using formats::Slice;
using formats::SliceFormat;

// ELF's SHF_COMPRESSED bit in a section's flags. Other formats give the same bit other meanings,
// so it is tested only behind IsElf.
constexpr std::uint64_t kShfCompressed = 0x800;

// The two verdicts that can make a finding; a region or stretch with another verdict is passed
// over.
bool High(stats::Verdict verdict) {
    return verdict == stats::Verdict::kCompressed || verdict == stats::Verdict::kRandom;
}

// The slice is null for regions that belong to the file itself, so no format rule can match those.
bool IsElf(const Slice* slice) {
    return slice != nullptr && (slice->format == SliceFormat::kElf32 || slice->format == SliceFormat::kElf64);
}

bool IsPe(const Slice* slice) {
    return slice != nullptr &&
           (slice->format == SliceFormat::kPe32 || slice->format == SliceFormat::kPe32Plus);
}

bool IsMachO(const Slice* slice) {
    return slice != nullptr &&
           (slice->format == SliceFormat::kMachO32 || slice->format == SliceFormat::kMachO64);
}

// The kind is checked as well as the name, so a segment or another region that carries a section's
// name does not match.
bool IsSection(const Region& region, std::string_view name) {
    return region.kind == RegionKind::kSection && region.name == name;
}

// What analysts know is meant to look random or compressed (certificates only when the reader found them
// shaped as the format's signature); each rule is a row of the table in README.md
// ("Findings"), with its reason. Nothing else is expected.
struct ExpectedRule {
    // A plain function pointer: the lambdas below capture nothing, so they convert to it and the
    // table can be constexpr. The slice passed in may be null.
    bool (*matches)(const Slice* slice, const Region& region);
    const char* why;
};

// The first matching row gives the reason, so a .zdebug section that also carries the compressed
// flag is explained by the flag.
constexpr ExpectedRule kExpectedRules[] = {
    {[](const Slice* s, const Region& r) {
         // The flags are optional and are tested for presence before being read. Flags of 0x830
         // match, since 0x830 & 0x800 is 0x800; 0x30 does not.
         return IsElf(s) && r.kind == RegionKind::kSection && r.flags && (*r.flags & kShfCompressed) != 0;
     },
     "the section is flagged SHF_COMPRESSED: the toolchain compressed it"},
    {[](const Slice* s, const Region& r) {
         // A prefix match, because the debugging sections share it: .zdebug_info, .zdebug_line and
         // so on.
         return IsElf(s) && r.kind == RegionKind::kSection && r.name.starts_with(".zdebug");
     },
     "a .zdebug section holds zlib-compressed debugging information"},
    {[](const Slice* s, const Region& r) { return IsElf(s) && IsSection(r, ".gnu_debugdata"); },
     ".gnu_debugdata holds an xz-compressed symbol table (MiniDebugInfo)"},
    {[](const Slice* s, const Region& r) {
         return IsElf(s) && (IsSection(r, ".gnu.hash") || IsSection(r, ".hash"));
     },
     "a symbol hash table's words are hashes of names, which look random by design"},
    {[](const Slice* s, const Region& r) { return IsElf(s) && IsSection(r, ".note.gnu.build-id"); },
     "a build id is a hash of the file's contents"},
    {[](const Slice* s, const Region& r) {
         // Being a certificate region is not enough: without the signature's shape, high-entropy
         // bytes put there stay unexpected.
         return IsPe(s) && r.kind == RegionKind::kCertificate && r.signatureShape;
     },
     "a PE certificate table holds a PKCS#7 signature: DER structure around hashes, keys and signatures, "
     "which look random by design"},
    {[](const Slice* s, const Region& r) {
         return IsMachO(s) && r.kind == RegionKind::kCertificate && r.signatureShape;
     },
     "a Mach-O code signature holds page hashes and a CMS signature, which look random by design"},
};

const char* ExpectedWhy(const Slice* slice, const Region& region) {
    for (const ExpectedRule& rule : kExpectedRules) {
        if (rule.matches(slice, region)) {
            return rule.why;
        }
    }
    // Null means that no format rule expects the region; identified content may still explain its
    // findings later.
    return nullptr;
}

std::string Hex(std::uint64_t value) {
    // The longest result is 0x, 16 digits and the terminator, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Label(const Region& region) {
    if (region.kind == RegionKind::kOverlay) {
        return "overlay";
    }
    if (region.kind == RegionKind::kRaw) {
        return "raw bytes";
    }
    // Only an unnamed region falls back to its kind's name. Names are raw bytes from the file, so
    // they are converted to UTF-8 only where reasons are written for the reader.
    return region.name.empty() ? std::string(formats::KindName(region.kind)) : region.name;
}

// The bytes of a region that lie in the file.
std::pair<std::uint64_t, std::uint64_t> InFile(const Region& region, std::uint64_t fileSize) {
    // Both ends are clamped without adding offset and size, which could wrap for header values
    // near the 64-bit limit. In a file of 1000 bytes, offset 900 with size 300 gives 900 to 1000,
    // and offset 1200 gives the empty range 1000 to 1000.
    const std::uint64_t begin = std::min(region.offset, fileSize);
    return {begin, begin + std::min(region.size, fileSize - begin)};
}

// "gap after .bss": the region of the same slice (or of the file's own) that ends last at or before it.
std::string GapLabel(const Region& gap, std::span<const Region> neighbours, std::uint64_t fileSize) {
    const Region* before = nullptr;
    std::uint64_t end = 0;
    for (const Region& region : neighbours) {
        const auto [b, e] = InFile(region, fileSize);
        // Passes over the gap itself, segments (they span other regions and would hide the real
        // neighbour), regions that end past the gap's start, and regions with no bytes in the
        // file.
        if (&region == &gap || region.kind == RegionKind::kSegment || e > gap.offset || b == e) {
            continue;
        }
        // For a gap at 0x800, a region ending at 0x7F0 wins over one ending at 0x600. Equal ends
        // keep the region listed first.
        if (before == nullptr || e > end) {
            before = &region;
            end = e;
        }
    }
    return before == nullptr ? "gap at " + Hex(gap.offset) : "gap after " + Label(*before);
}

// A finding on its way through Once, with the two facts Sentence needs to choose its wording and
// that Finding itself does not keep.
struct Candidate {
    Finding finding;
    bool stretch = false;  // a stretch inside the region rather than all of it
    RegionKind kind = RegionKind::kRaw;
};

// "64.0 KiB of random-looking bytes appended at 0x24F30".
std::string Sentence(const Finding& f, RegionKind kind, bool stretch) {
    std::string text =
        HumanSize(f.size) + " of " + std::string(stats::VerdictName(f.verdict)) + "-looking bytes ";
    // Only an overlay that is high from end to end is called appended; a stretch of one is placed
    // within the appended bytes.
    if (kind == RegionKind::kOverlay && !stretch) {
        return text + "appended at " + Hex(f.offset);
    }
    if (kind == RegionKind::kOverlay) {
        return text + "at " + Hex(f.offset) + " in the appended bytes";
    }
    if (kind == RegionKind::kGap) {
        return text + "at " + Hex(f.offset) + " in the " + f.what;
    }
    return text + "at " + Hex(f.offset) + (stretch ? " inside " : " in ") + f.what;
}

void AddCandidates(std::vector<Candidate>& out, const Slice* slice, std::span<const Region> neighbours,
                   const Region& region, const RegionResult& result, std::uint64_t fileSize) {
    // A segment is usually longer than the sections in it, so Once would keep it and drop them,
    // along with their names and the rules that expect them.
    if (region.kind == RegionKind::kSegment) {
        return;
    }
    const std::string what =
        region.kind == RegionKind::kGap ? GapLabel(region, neighbours, fileSize) : Label(region);
    // Decided once for the region, so each stretch cut from it shares the same answer and reason.
    const char* expected = ExpectedWhy(slice, region);
    // Callers must pass an end past the begin, since the length is an unsigned difference.
    auto add = [&](std::uint64_t begin, std::uint64_t end, stats::Verdict verdict, bool stretch) {
        // The evidence rule holds for findings whatever judged the bytes: fewer bytes speak for nothing.
        if (end - begin < stats::kMinimumEvidenceLength) {
            return;
        }
        Candidate c;
        c.finding.offset = begin;
        c.finding.size = end - begin;
        c.finding.verdict = verdict;
        c.finding.expected = expected != nullptr;
        c.finding.what = what;
        c.finding.why = expected != nullptr ? expected : "";
        c.stretch = stretch;
        c.kind = region.kind;
        out.push_back(std::move(c));
    };
    // Set by any high stretch, even one whose run proves too short to report; the region is then
    // not reported whole in its place.
    bool fromStretches = false;
    if (result.segments) {
        // Named, not bound: clang 14 lets no lambda capture a structured binding.
        const auto extent = InFile(region, fileSize);
        const std::uint64_t begin = extent.first;
        const std::uint64_t end = extent.second;
        // High stretches apart by less than the evidence length are one finding: the lower bytes between
        // them are too few to say the stretch ended (compressed data dips below the level now and then).
        struct Run {
            std::uint64_t start = 0;
            std::uint64_t end = 0;
            stats::Verdict verdict = stats::Verdict::kRandom;
        };
        std::optional<Run> run;
        // Closes the open run, if there is one. A run that covers exactly the region's bytes in
        // the file counts as the whole region, not as a stretch.
        auto flush = [&] {
            if (run) {
                add(run->start, run->end, run->verdict, run->start != begin || run->end != end);
                run.reset();
            }
        };
        for (const stats::Segment& segment : *result.segments) {
            if (!High(segment.verdict) || segment.end <= segment.start) {
                continue;
            }
            // The stretch at the region's start shares the region's judgement where that is high: a
            // stream found there by a trial decode is evidence for both.
            const bool first = segment.start == begin && High(result.judgement.verdict);
            const stats::Verdict verdict = first ? result.judgement.verdict : segment.verdict;
            // Segments are taken to come in ascending order without overlap, as the distance is
            // unsigned. Runs 0x1000 to 0x3000 and 0x3010 to 0x5000 become 0x1000 to 0x5000 when
            // the evidence length is above 0x10.
            if (run && segment.start - run->end < stats::kMinimumEvidenceLength) {
                run->end = segment.end;
                // One compressed stretch makes the joined run compressed; a random one leaves the
                // run's verdict as it was.
                run->verdict = verdict == stats::Verdict::kCompressed ? verdict : run->verdict;
            } else {
                flush();
                run = Run{segment.start, segment.end, verdict};
            }
            fromStretches = true;
        }
        // The last run has no later stretch to close it.
        flush();
    }
    // Reached when the region was not cut into stretches or none of them was high: its own verdict
    // then speaks for all its bytes in the file.
    if (!fromStretches && High(result.judgement.verdict)) {
        // Named, not bound: clang 14 lets no lambda capture a structured binding.
        const auto extent = InFile(region, fileSize);
        const std::uint64_t begin = extent.first;
        const std::uint64_t end = extent.second;
        if (end > begin) {
            add(begin, end, result.judgement.verdict, false);
        }
    }
}

// Keeps the longest of candidates that overlap, then puts them in file order.
std::vector<Candidate> Once(std::vector<Candidate> candidates) {
    // Longest first, so a candidate can lose only to one at least as long that is already kept.
    // Equal sizes go to the lower offset, which keeps the result independent of the input order.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.finding.size != b.finding.size ? a.finding.size > b.finding.size
                                                : a.finding.offset < b.finding.offset;
    });
    std::map<std::uint64_t, std::uint64_t> taken;  // begin -> end, disjoint
    std::vector<Candidate> kept;
    for (Candidate& c : candidates) {
        const std::uint64_t begin = c.finding.offset;
        const std::uint64_t end = begin + c.finding.size;
        // Kept ranges are disjoint, so only the two neighbours can overlap: the first starting at
        // or after begin, and the one before it. With 100 to 200 taken, 150 to 250 is dropped
        // because 200 is past 150, while 200 to 260 only touches it and stays.
        auto next = taken.lower_bound(begin);
        if (next != taken.end() && next->first < end) {
            continue;
        }
        if (next != taken.begin() && std::prev(next)->second > begin) {
            continue;
        }
        taken.emplace(begin, end);
        kept.push_back(std::move(c));
    }
    std::sort(kept.begin(), kept.end(),
              [](const Candidate& a, const Candidate& b) { return a.finding.offset < b.finding.offset; });
    return kept;
}

// The identified content that explains a finding: together with the rest, it leaves no stretch of the finding
// as long as the evidence length unexplained; of those, the one covering most of it (by its `what`).
const IdentifiedContent* Explaining(const Finding& f, std::span<const IdentifiedContent> identified) {
    const std::uint64_t end = f.offset + f.size;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
    // The keys are views of the content's own strings, which outlive this map.
    std::map<std::string_view, std::uint64_t> bytesByWhat;
    const IdentifiedContent* most = nullptr;
    for (const IdentifiedContent& content : identified) {
        const std::uint64_t b = std::max(f.offset, content.offset);
        // A size that would carry the sum past 64 bits is taken to reach the finding's end.
        const std::uint64_t e =
            content.size > UINT64_MAX - content.offset ? end : std::min(end, content.offset + content.size);
        if (b >= e) {
            continue;
        }
        covered.emplace_back(b, e);
        std::uint64_t& bytes = bytesByWhat[content.what];
        bytes += e - b;
        // Pieces with the same name add up, so many small tables can outweigh one larger image. A
        // tie keeps the earlier choice, and further pieces of the leading name leave the pointer
        // on its first piece.
        if (most == nullptr || bytes > bytesByWhat[most->what]) {
            most = &content;
        }
    }
    std::sort(covered.begin(), covered.end());
    std::uint64_t reached = f.offset;
    for (const auto& [b, e] : covered) {
        // The order of the tests matters, as b - reached would wrap where pieces overlap. For a
        // finding from 0 to 10000 covered at 0 to 4000 and 4100 to 9990, the holes are 100 and 10
        // bytes; it is explained only if both are below the evidence length.
        if (b > reached && b - reached >= stats::kMinimumEvidenceLength) {
            return nullptr;
        }
        reached = std::max(reached, e);
    }
    // The tail after the last piece must be short too. With no overlapping content, most is still
    // null and so is the result.
    return most != nullptr && end - reached < stats::kMinimumEvidenceLength ? most : nullptr;
}

// Names up to four expected findings in the order given and counts the rest: six give four names
// and "and 2 more". Headline relies on the empty string meaning that there are none.
std::string ExpectedList(std::span<const Finding> findings) {
    std::string text;
    std::size_t listed = 0;
    std::size_t expected = 0;
    for (const Finding& f : findings) {
        if (!f.expected) {
            continue;
        }
        ++expected;
        if (listed < 4) {
            text += (listed++ == 0 ? "" : ", ") + formats::NameAsUtf8(f.what);
        }
    }
    if (expected > listed) {
        text += " and " + std::to_string(expected - listed) + " more";
    }
    return text;
}

}  // namespace

std::string HumanSize(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at the last unit, which suffices because 64 bits hold less than 16 EiB. For 1536 bytes
    // the loop does not run and the text is "1.5 KiB".
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

void JudgeSignatures(FileAnalysis& analysis) {
    RegionId id;
    for (const Slice& slice : analysis.map.slices) {
        for (const Region& region : slice.regions) {
            RegionResult* result = id.value < analysis.regions.size() ? &analysis.regions[id.value] : nullptr;
            // Counted before any region is skipped, so the id stays in step with the results,
            // which are numbered over the slices' regions in order.
            ++id.value;
            if (result == nullptr || region.kind != RegionKind::kCertificate || !region.signatureShape ||
                !High(result->judgement.verdict)) {
                continue;
            }
            stats::Judgement& j = result->judgement;
            // Only the region's judgement changes. Its stretches keep their verdicts and can still
            // become findings, which the certificate rules then mark as expected.
            j.verdict = stats::Verdict::kData;
            // Drops the reasons that would contradict the new verdict. They are found by their
            // wording, so this text must match the phrase the statistics use.
            std::erase_if(j.reasons, [](const std::string& reason) {
                return reason.find("encrypted, or compressed") != std::string::npos;
            });
            j.reasons.insert(j.reasons.begin(),
                             IsPe(&slice)
                                 ? "PKCS#7 signed data in a WIN_CERTIFICATE: DER structure around "
                                   "hashes, keys and signatures, whose bytes look random"
                                 : "an embedded code signature: page hashes and a CMS signature, whose "
                                   "bytes look random");
        }
    }
}

std::vector<Finding> FindFindings(const FileAnalysis& analysis,
                                  std::span<const IdentifiedContent> identified) {
    const formats::FileMap& map = analysis.map;
    std::vector<Candidate> candidates;
    RegionId id;
    // The id is shared by all calls and advances even when a region has no result. The slices must
    // be visited first and the file's own regions last, or results would be paired with the wrong
    // regions.
    auto visit = [&](const Slice* slice, std::span<const Region> regions) {
        for (const Region& region : regions) {
            if (const RegionResult* result = analysis.Result(id)) {
                AddCandidates(candidates, slice, regions, region, *result, map.size);
            }
            ++id.value;
        }
    };
    for (const Slice& slice : map.slices) {
        visit(&slice, slice.regions);
    }
    visit(nullptr, map.regions);

    std::vector<Finding> findings;
    for (Candidate& c : Once(std::move(candidates))) {
        Finding& f = c.finding;
        // A format rule's reason takes precedence; identified content is consulted only for what
        // the format does not explain.
        if (!f.expected) {
            if (const IdentifiedContent* content = Explaining(f, identified)) {
                f.expected = true;
                f.why = content->what + ": " + content->why;
            }
        }
        // The headline comes first because the full sentence below is built on it, around the bare
        // reason that f.why holds until then.
        f.headline = Sentence(f, c.kind, c.stretch);
        f.why = f.expected ? f.headline + ": " + f.why
                           : f.headline + ", which nothing in the format says should look " +
                                 std::string(stats::VerdictName(f.verdict));
        findings.push_back(std::move(f));
    }
    return findings;
}

stats::Judgement Headline(const stats::Judgement& file, std::span<const Finding> findings) {
    // Pointers into the caller's findings, so that sorting by size leaves their file order alone.
    std::vector<const Finding*> unexpected;
    for (const Finding& f : findings) {
        if (!f.expected) {
            unexpected.push_back(&f);
        }
    }
    stats::Judgement j;
    // Nothing needs to be put first, so the file's own verdict and reasons are copied and one
    // closing reason is added.
    if (unexpected.empty()) {
        j = file;
        const std::string expected = ExpectedList(findings);
        j.reasons.push_back(expected.empty()
                                ? "no stretch of the file has the entropy of compressed or random bytes"
                                : "no unexpected high-entropy stretch; expected high entropy in " + expected);
        return j;
    }
    // A stable sort, so findings of equal size are listed in file order.
    std::stable_sort(unexpected.begin(), unexpected.end(),
                     [](const Finding* a, const Finding* b) { return a->size > b->size; });
    j.verdict = unexpected.front()->verdict;
    constexpr std::size_t kListed = 4;
    for (std::size_t i = 0; i < unexpected.size() && i < kListed; ++i) {
        j.reasons.push_back(formats::NameAsUtf8(unexpected[i]->headline));
    }
    if (unexpected.size() > kListed) {
        std::uint64_t bytes = 0;
        for (std::size_t i = kListed; i < unexpected.size(); ++i) {
            bytes += unexpected[i]->size;
        }
        // With six unexpected findings, the four largest have a reason each, and this one counts
        // the other two and adds up their sizes.
        j.reasons.push_back("and " + std::to_string(unexpected.size() - kListed) +
                            " more unexpected high-entropy stretches, " + HumanSize(bytes) + " in all");
    }
    // The largest finding has replaced the file's verdict, so the verdict on the whole is kept
    // here as the last reason, with only the first of its own reasons.
    std::string whole = "the file as a whole: " + std::string(stats::VerdictName(file.verdict));
    if (!file.reasons.empty()) {
        whole += ", " + file.reasons.front();
    }
    j.reasons.push_back(whole);
    return j;
}

}  // namespace kestrel::analysis
