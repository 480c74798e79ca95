// The measuring pass against the measure itself: every region's entropy is ByteEntropy of its bytes in the
// file, bit for bit, however the regions overlap, wherever the buffer's refills fall.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/byte_entropy.h"
#include "core/wide_counts.h"
#include "formats/byte_source.h"
#include "formats/measure_pass.h"
#include "formats/pass_observer.h"
#include "tests/formats/map_test_support.h"

namespace kestrel::testing {
namespace {

// Builds a pseudo-random file image and a set of regions over it, runs MeasureRegions on them and
// compares what it writes back with values computed directly from the same bytes. The pass takes
// pointers, so the results land in the regions that the test still holds. A second test hands the
// pass a Recorder, which checks order and piece boundaries during the calls and stores what it saw
// for checks afterwards. The last test leaves the pass out and compares the entropy taken from
// counts with the entropy taken from bytes.
Bytes Mixed(std::size_t size) {
    // Noise, runs and ramps, so that entropies differ from region to region.
    Bytes bytes = Noise(size, 7);
    for (std::size_t i = size / 4; i < size / 2; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 0 : 0xCC);
    }
    return bytes;
}

// The fixed seed repeats the same regions on each run. fileSize must not be zero, since it is a
// divisor below. With 300,000 bytes, offsets run up to 337,499, so about one region in nine starts
// past the end.
std::vector<Region> RandomRegions(std::size_t count, std::uint64_t fileSize, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    std::vector<Region> regions(count);
    for (Region& region : regions) {
        // Some start past the end, some run past it, many share starts and ends.
        region.offset = random() % (fileSize + fileSize / 8);
        // Rounding down makes regions share starts: 10,000 becomes 8,192.
        if (random() % 4 == 0) {
            region.offset -= region.offset % 4096;
        }
        // About a third of the regions are shorter than 64 bytes, and a size of 0 can occur.
        region.size = random() % 3 == 0 ? random() % 64 : random() % fileSize;
    }
    return regions;
}

TEST(MeasurePass, EveryRegionGetsByteEntropyOfItsBytesInTheFile) {
    const Bytes file = Mixed(300'000);
    // The first two sizes force many refills over 300,000 bytes, at different places; the last
    // holds the whole file at once.
    for (const std::size_t buffer : {std::size_t{4096}, std::size_t{5000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(buffer);
        std::vector<Region> regions = RandomRegions(400, file.size(), static_cast<std::uint32_t>(buffer));
        std::vector<Region*> pointers;
        for (Region& region : regions) {
            pointers.push_back(&region);
        }
        const auto source = formats::MemorySource(file);
        // No entropy is negative, so a result the pass never wrote fails the comparison below.
        double fileEntropy = -1.0;
        ASSERT_TRUE(formats::MeasureRegions(*source, pointers, buffer, nullptr, fileEntropy));
        EXPECT_EQ(fileEntropy, ByteEntropy(file.data(), static_cast<std::uint32_t>(file.size())));
        for (const Region& region : regions) {
            EXPECT_EQ(region.entropy, EntropyInFile(file, region)) << region.offset << "+" << region.size;
            // The offset is tested first so that the unsigned subtraction cannot wrap. A region of
            // 20 bytes at 299,990 has 10 left and is truncated; an empty one at 300,000 is not.
            EXPECT_EQ(region.truncated,
                      region.offset > file.size() || region.size > file.size() - region.offset);
        }
    }
}

// Records the pieces the pass hands out.
class Recorder final : public formats::PassObserver {
  public:
    void Begin(std::span<const formats::RegionExtent> extents) override {
        extents_.assign(extents.begin(), extents.end());
    }
    void Bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        // The offset must equal the number of bytes already stored, so a gap, a repeat or a swap
        // of pieces fails here.
        EXPECT_EQ(offset, seen_.size()) << "pieces follow each other";
        for (const formats::RegionExtent& extent : extents_) {
            for (const std::uint64_t edge : {extent.begin, extent.end}) {
                // Both comparisons are strict: for a piece from 100 to 200, an endpoint at 100 or
                // 200 passes and one at 150 fails.
                EXPECT_FALSE(offset < edge && edge < offset + bytes.size()) << "a piece crosses an endpoint";
            }
        }
        if (offset == 0) {
            firstPiece_ = bytes.data();
        }
        seen_.insert(seen_.end(), bytes.begin(), bytes.end());
    }
    void RegionEnd(const formats::RegionExtent& extent, const WideCounts& counts) override {
        EXPECT_EQ(seen_.size(), extent.end) << "a region ends once its bytes, and no more, were handed over";
        endedRegions_.push_back({extent, counts});
    }
    void End(const WideCounts& fileCounts) override {
        ended_ = true;
        fileCounts_ = fileCounts;
    }

    std::vector<formats::RegionExtent> extents_;
    // The qualifier is needed because the member function Bytes hides the type of that name inside
    // the class.
    testing::Bytes seen_;
    // Kept for its address alone; the test does not read through it once the pass has returned.
    const std::uint8_t* firstPiece_ = nullptr;
    std::vector<std::pair<formats::RegionExtent, WideCounts>> endedRegions_;
    WideCounts fileCounts_{};
    bool ended_ = false;
};

WideCounts CountsOf(std::span<const std::uint8_t> bytes) {
    WideCounts counts{};
    for (const std::uint8_t byte : bytes) {
        ++counts[byte];
    }
    return counts;
}

TEST(MeasurePass, ObserverSeesEveryByteOnceInOrderInPiecesThatKeepToRegions) {
    const Bytes file = Mixed(100'000);
    std::vector<Region> regions = RandomRegions(50, file.size(), 3);
    std::vector<Region*> pointers;
    for (Region& region : regions) {
        pointers.push_back(&region);
    }
    Recorder recorder;
    const auto source = formats::MemorySource(file);
    double fileEntropy = 0.0;
    ASSERT_TRUE(formats::MeasureRegions(*source, pointers, 4096, &recorder, fileEntropy));
    EXPECT_EQ(recorder.seen_, file);
    EXPECT_EQ(recorder.extents_.size(), regions.size());
    // Comparing begin alone lets regions with the same start come in either order.
    EXPECT_TRUE(std::is_sorted(recorder.extents_.begin(), recorder.extents_.end(),
                               [](const auto& a, const auto& b) { return a.begin < b.begin; }));
    EXPECT_TRUE(recorder.ended_);
    EXPECT_EQ(recorder.fileCounts_, CountsOf(file));
    // Each region once, with the counts of its own bytes, so that no observer need count them again.
    ASSERT_EQ(recorder.endedRegions_.size(), regions.size());
    for (const auto& [extent, counts] : recorder.endedRegions_) {
        EXPECT_EQ(counts, CountsOf(std::span(file).subspan(extent.begin, extent.end - extent.begin)));
    }
    // The buffer starts on a cache line: the kernels' copies are slow off one.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(recorder.firstPiece_) % 64, 0u);
}

TEST(WideCounts, EntropyEqualsByteEntropyBitForBit) {
    for (const Bytes& block :
         {Bytes{}, Bytes{7}, Ramp(256), Ramp(1000, 3), Noise(70'000, 5), Repeat(4096, 9)}) {
        WideCounts counts{};
        AddCounts(block, counts);
        EXPECT_EQ(EntropyFromWideCounts(counts, block.size()),
                  ByteEntropy(block.data(), static_cast<std::uint32_t>(block.size())));
    }
}

}  // namespace
}  // namespace kestrel::testing
