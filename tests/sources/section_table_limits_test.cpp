// The largest section tables a header can describe: 65535 entries read as a negative count and list nothing;
// 32767 entries that all fit are listed and translated without any per-call cost beyond the table itself,
// and listed at about the cost of one pass over the file however much of it each header spans.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/byte_entropy.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/cost_ratio.h"
#include "tests/sources/elf_builder.h"
#include "tests/sources/hostile_tables.h"
#include "tests/sources/pe_builder.h"
#include "tests/sources/section_rows.h"

namespace kestrel::testing {
namespace {

// count sections at addresses 0x1000 apart (PE: RVAs), each of the same 16 bytes of 0..15.
struct Table {
    Bytes file;
    std::uint32_t dataOffset;
};

Table PeWith(std::uint16_t count) {
    PeBuilder pe;
    const auto data = static_cast<std::uint32_t>(pe.SectionTableOffset() + 40 * std::uint64_t{count});
    for (std::uint32_t i = 0; i < count; ++i) {
        pe.AddSection(".s", 0x1000 * (i + 1), 16, data);
    }
    return {pe.Write(data, Ramp(16)).Build(), data};
}

Table ElfWith(std::uint16_t count) {
    ElfBuilder elf;
    // The null header and the name table take two of the entries.
    for (std::uint32_t i = 0; i + 2 < count; ++i) {
        elf.AddSection(".s", 0x1000 * (i + 1), 16, 0x100);
    }
    return {elf.Write(0x100, Ramp(16)).Build(), 0x100};
}

std::unique_ptr<BinaryEntropyFile> Open(bool pe, const Bytes& file) {
    if (pe) {
        return std::make_unique<PeEntropyFile>(FromBytes{}, file);
    }
    return std::make_unique<ElfEntropyFile>(FromBytes{}, file);
}

class LargeSectionTable : public ::testing::TestWithParam<bool> {};

TEST_P(LargeSectionTable, Of65535EntriesListsNothing) {
    const bool pe = GetParam();
    const auto source = Open(pe, (pe ? PeWith(65535) : ElfWith(65535)).file);
    ASSERT_EQ(source->status, kEntropyOk);
    EXPECT_EQ(source->GetSectionCount(), -1);
    EXPECT_TRUE(ListSections(*source).empty());
    EXPECT_EQ(source->AddressToOffset((pe ? 0x400000u : 0u) + 0x1000), -1);
}

TEST_P(LargeSectionTable, Of32767EntriesListsThemAll) {
    const bool pe = GetParam();
    const Table table = pe ? PeWith(32767) : ElfWith(32767);
    const auto source = Open(pe, table.file);
    ASSERT_EQ(source->status, kEntropyOk);
    ASSERT_EQ(source->GetSectionCount(), 32767);
    const std::vector<SectionRow> rows = ListSections(*source);
    ASSERT_EQ(rows.size(), 32767u);
    const std::uint32_t base = pe ? 0x400000 : 0;
    const std::size_t first = pe ? 0 : 1;  // after the ELF null header
    EXPECT_EQ(rows[first], (SectionRow{L".s", base + 0x1000, 16, 4.0}));
    const std::uint32_t last = pe ? 32767 : 32765;
    EXPECT_EQ(rows[first + last - 1].start, base + 0x1000 * last);
    // The last section is found after a walk over the whole table, and so is an address none holds.
    EXPECT_EQ(source->AddressToOffset(base + 0x1000 * last + 15), table.dataOffset + 15);
    EXPECT_EQ(source->AddressToOffset(0xFFFFFFF0), -1);
    EXPECT_EQ(source->CalcEntropy(base + 0x1000 * last, 16), 4.0);
    EXPECT_EQ(source->status, kEntropyOk);
}

// Headers that all span the file cost one measure of it, as each range is measured once; headers of distinct
// ranges that overlap cost a pass over the file plus, per range, about the measure of a small block. The
// plain work each listing is compared with includes listing as many headers of 16 bytes each: the cost of
// the rows themselves.
TEST_P(LargeSectionTable, ListingCostsAboutOnePassOverTheFile) {
    const bool pe = GetParam();
    constexpr std::uint32_t kData = 3 << 20;
    struct Case {
        const char* name;
        SpanningTable table;
        std::uint16_t headers;
        std::uint32_t distinct;
    };
    const Case cases[] = {
        {"all span the file",
         HeadersOverNoise(
             pe, 32767, kData, [](std::uint16_t) { return 0u; }, [](std::uint16_t) { return kData; }),
         32767, 1},
        {"distinct and overlapping",
         HeadersOverNoise(
             pe, 8000, kData, [](std::uint16_t i) { return i * 97u; },
             [](std::uint16_t i) { return kData - i * 211u; }),
         8000, 8000},
    };
    const Bytes small = Noise(4096, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Table rowsOnly = pe ? PeWith(c.headers) : ElfWith(c.headers);
        const ByteView whole(c.table.file.data(), c.table.file.size());
        double sink = 0.0;
        const double plain = FastestSeconds([&] {
            sink += ByteEntropy(whole);
            for (std::uint32_t i = 0; i < c.distinct; ++i) {
                sink += ByteEntropy(small.data(), static_cast<std::uint32_t>(small.size()));
            }
            sink += static_cast<double>(ListSections(*Open(pe, rowsOnly.file)).size());
        });
        std::size_t rows = 0;
        const double listing = FastestSeconds([&] { rows = ListSections(*Open(pe, c.table.file)).size(); });
        EXPECT_GE(rows, c.headers - 2u);
        EXPECT_LT(listing, 8 * plain) << "listing " << listing << " s, plain work " << plain << " s " << sink;
    }
}

// Names without a terminating zero that run on for megabytes cost what the caller's buffer takes: listing
// thousands of them costs about as much as listing as many short names.
TEST(ElfNames, UnterminatedOnesAreReadOnlyAsFarAsTheCallerTakes) {
    constexpr std::uint16_t kHeaders = 4000;
    const Bytes file = UnterminatedNames(kHeaders, 2 << 20);
    const Bytes rowsOnly = ElfWith(kHeaders).file;
    std::vector<SectionRow> rows;
    const double plain = FastestSeconds([&] { ListSections(*Open(false, rowsOnly)); });
    const double listing = FastestSeconds([&] { rows = ListSections(*Open(false, file)); });
    ASSERT_EQ(rows.size(), kHeaders);
    EXPECT_EQ(rows[1].name, std::wstring(31, L'A'));
    EXPECT_LT(listing, 8 * plain) << "listing " << listing << " s, plain work " << plain << " s";
}

std::string FormatName(const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "Pe" : "Elf";
}

INSTANTIATE_TEST_SUITE_P(Formats, LargeSectionTable, ::testing::Bool(), FormatName);

}  // namespace
}  // namespace kestrel::testing
