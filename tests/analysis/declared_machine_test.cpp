// The header's machine as a prior for the stretches of code inside a section, as for the section itself.
#include "analysis/declared_machine.h"

#include <gtest/gtest.h>

#include <optional>

#include "analysis/analysis.h"
#include "core/stats/block_statistics.h"
#include "core/stats/segments.h"
#include "core/stats/verdict.h"
#include "core/wide_counts.h"
#include "tests/formats/format_writers.h"
#include "tests/stats/cross_code.h"

namespace kestrel::analysis {
namespace {

using stats::Architecture;
using stats::testing::Bytes;

// Eight of the 4096-byte steps TiedX86 takes, so neighbouring windows overlap by 28 KiB and a tie
// at an awkward offset is less easily missed.
constexpr std::size_t kPart = 32768;

// A run of i386 code whose counts alone name it x86 with x86-64 within the prior's margin: a near tie.
std::optional<Bytes> TiedX86(const Bytes& text, std::size_t& from) {
    const Architecture x86_64[] = {Architecture::kX86_64};
    // The caller owns the position, so a second call goes on where the first stopped; the bound
    // keeps a whole window inside the text.
    for (; from + kPart <= text.size(); from += 4096) {
        WideCounts counts{};
        for (std::size_t i = from; i < from + kPart; ++i) {
            ++counts[text[i]];
        }
        const stats::Segment segment = stats::WholeSegment(kPart, counts);
        // The counts must choose x86 by themselves, and the declared x86-64 must then overturn
        // that choice. Testing the architecture first means the fit is read for a window already
        // named x86.
        if (segment.architecture == Architecture::kX86 &&
            stats::DeclaredChoice(*segment.fit, Architecture::kX86, x86_64) == Architecture::kX86_64) {
            Bytes part(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + kPart));
            // Steps over the whole window, not 4096 bytes, so that the next stretch found shares
            // no bytes with this one.
            from += kPart;
            return part;
        }
    }
    return std::nullopt;
}

// Two tied i386 stretches with noise between them go under a header that declares x86-64. By their
// counts alone they would be named x86, so an x86-64 answer shows that the prior reached the
// stretches.
TEST(DeclaredMachine, StretchesOfCodeTakeTheHeadersMachineAmongNearTies) {
    const Bytes text = stats::testing::TextSection("/usr/i686-linux-gnu/lib/libgfortran.so.5");
    ASSERT_GT(text.size(), 1u << 20) << "the cross package of scripts/packages.txt is missing";
    std::size_t from = 0;
    const std::optional<Bytes> first = TiedX86(text, from);
    const std::optional<Bytes> second = TiedX86(text, from);
    ASSERT_TRUE(first && second) << "no near ties in libgfortran's i386 code";
    Bytes section = *first;
    const Bytes noise = stats::testing::RandomBytes(16384, 7);
    section.insert(section.end(), noise.begin(), noise.end());
    section.insert(section.end(), second->begin(), second->end());

    // An ELF64 file for x86-64 (machine 62) whose one section holds the i386 code and the noise between.
    kestrel::testing::FieldWriter w;
    const std::uint64_t at = 0x1000;
    // The section headers follow the contents directly: 32768 + 16384 + 32768 bytes is 0x14000,
    // which puts the table at 0x15000.
    const std::uint64_t table = at + section.size();
    kestrel::testing::WriteElf64Header(w, {.shoff = table, .shnum = 2, .machine = 62});
    w.Put(at, section);
    kestrel::testing::WriteElf64Section(w, table, {.type = 0});
    kestrel::testing::WriteElf64Section(w, table + 64,
                                        {.address = 0x401000, .offset = at, .size = section.size()});
    const FileAnalysis analysis = AnalyzeBytes(w.bytes(), {});
    ASSERT_EQ(analysis.map.status, formats::MapStatus::kOk);

    int stretches = 0;
    for (std::size_t id = 0; id < analysis.regions.size(); ++id) {
        const formats::Region* region = analysis.Region(RegionId{id});
        const RegionResult& result = analysis.regions[id];
        // Other regions may cover the same bytes, so both kind and offset must match the planted
        // section.
        if (region->kind != formats::RegionKind::kSection || region->offset != at || !result.segments) {
            continue;
        }
        for (const stats::Segment& segment : *result.segments) {
            if (segment.verdict == stats::Verdict::kCode) {
                EXPECT_EQ(segment.architecture, Architecture::kX86_64) << segment.start;
                ++stretches;
            } else {
                EXPECT_FALSE(segment.architecture.has_value()) << segment.start;
            }
        }
    }
    // Without this count the loop could pass having seen no code at all, or one stretch that
    // swallowed the noise.
    EXPECT_EQ(stretches, 2);
}

}  // namespace
}  // namespace kestrel::analysis
