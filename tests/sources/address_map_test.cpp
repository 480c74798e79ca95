// The flattened address map against the sources' own translation, on tables of overlapping, nested, cut and
// wrapping sections.

#include "sources/address_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/sources/elf_builder.h"
#include "tests/sources/pe_builder.h"

namespace kestrel::testing {
namespace {

// A row for either format: the address is used as it stands, and the offset counts from the start
// of the file.
struct Section {
    std::uint32_t address, size, offset;
};

// Sections crowded into a few pages so that they overlap, some cut by the file's end, some wrapping.
std::vector<Section> RandomSections(unsigned seed) {
    // The standard fixes the sequence of mt19937, so the seed shown with a failure is enough to
    // rebuild the same table.
    std::mt19937 random(seed);
    std::vector<Section> sections;
    for (int i = 0; i < 40; ++i) {
        const auto kind = random() % 10;
        // Braced initialisers are evaluated left to right, which keeps the three draws in a fixed
        // order.
        Section s{0x10000 + static_cast<std::uint32_t>(random() % 0x3000),
                  static_cast<std::uint32_t>(random() % 0x1800),
                  static_cast<std::uint32_t>(random() % 0x2400)};
        if (kind == 0) {
            s.address = 0xFFFFF000u + static_cast<std::uint32_t>(random() % 0x1000);  // may wrap
        } else if (kind == 1) {
            // All such sections share one difference between address and offset, so two that touch
            // or overlap map on without a break: 0x10400 goes to 0x600 and 0x10500 to 0x700. This
            // gives the merging of runs something to do.
            s.offset = s.address - 0x10000 + 0x200;  // continues another's mapping
        }
        sections.push_back(s);
    }
    return sections;
}

std::unique_ptr<BinaryEntropyFile> Build(bool pe, const std::vector<Section>& sections) {
    if (pe) {
        PeBuilder builder;
        // With a base of zero, the PE addresses equal those in the table, so both formats can be
        // probed alike.
        builder.ImageBase(0);
        for (const Section& s : sections) {
            builder.AddSection(".s", s.address, s.size, s.offset);
        }
        // Cutting the file at 0x2000 leaves sections with higher offsets, up to 0x23FF and beyond,
        // partly or wholly without bytes.
        return std::make_unique<PeEntropyFile>(FromBytes{}, builder.Resize(0x2000).Build());
    }
    ElfBuilder builder;
    builder.SectionHeaderOffset(0x2000);
    for (const Section& s : sections) {
        builder.AddSection(".s", s.address, s.size, s.offset);
    }
    return std::make_unique<ElfEntropyFile>(FromBytes{}, builder.Build());
}

// Uses the source's own AddressToOffset as the reference and checks the form of the map before its
// contents.
TEST(AddressMap, TranslatesEveryAddressAsAddressToOffsetDoes) {
    for (const bool pe : {true, false}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(::testing::Message() << (pe ? "PE" : "ELF") << " seed " << seed);
            const std::vector<Section> sections = RandomSections(seed);
            const auto source = Build(pe, sections);
            ASSERT_EQ(source->status, kEntropyOk);
            const std::vector<MappedExtent> map = FlattenedAddressMap(AddressExtents(*source));
            for (std::size_t i = 1; i < map.size(); ++i) {
                const MappedExtent& a = map[i - 1];
                const MappedExtent& b = map[i];
                ASSERT_LE(a.address + a.length, b.address) << "runs overlap or are out of order";
                // Runs may touch in address as long as their offsets do not continue as well.
                ASSERT_FALSE(a.address + a.length == b.address && a.offset + a.length == b.offset)
                    << "runs that continue each other are not merged";
            }
            // Every section's edges and their neighbours, the top of the address space, and addresses
            // between.
            std::vector<std::uint32_t> probes = {0, 0xFFFFFFFEu, 0xFFFFFFFFu};
            for (const Section& s : sections) {
                // An off-by-one shows at the edges. The unsigned arithmetic wraps, so an edge of 0
                // also probes 0xFFFFFFFF.
                for (const std::uint32_t edge : {s.address, s.address + s.size}) {
                    probes.insert(probes.end(), {edge - 1, edge, edge + 1});
                }
            }
            std::mt19937 random(seed);
            for (int i = 0; i < 1000; ++i) {
                // The highest crowded section can end at 0x12FFF + 0x17FF = 0x147FE, so a span of
                // 0x4800 reaches past all of them.
                probes.push_back(0x10000 + static_cast<std::uint32_t>(random() % 0x4800));
            }
            for (const std::uint32_t at : probes) {
                const MappedExtent* run = RunHolding(map, at);
                const std::int64_t expected = source->AddressToOffset(at);
                // No run has to mean -1, and inside a run the offset advances byte for byte with
                // the address.
                ASSERT_EQ(run == nullptr ? -1 : static_cast<std::int64_t>(run->offset + (at - run->address)),
                          expected)
                    << std::hex << at;
            }
        }
    }
}

// An empty file must give no run at all, not one of length zero.
TEST(AddressMap, TheRawSourceIsOneRun) {
    const BinaryEntropyFile raw(FromBytes{}, Bytes(100));
    EXPECT_EQ(FlattenedAddressMap(AddressExtents(raw)), (std::vector<MappedExtent>{{0, 100, 0}}));
    const BinaryEntropyFile empty(FromBytes{}, Bytes{});
    EXPECT_TRUE(FlattenedAddressMap(AddressExtents(empty)).empty());
}

}  // namespace
}  // namespace kestrel::testing
