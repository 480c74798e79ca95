#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/piece_state.h"
#include "analysis/piece_stretches.h"
#include "core/stats/segments.h"
#include "tests/formats/format_writers.h"
#include "tests/stats/stats_fixtures.h"
#include "writers/json_record.h"

namespace kestrel::testing {
namespace {

namespace fixtures = stats::testing;

// Raw bytes whose stretches (random in code, text, padding) start and end off every power of two, so that
// forced small pieces cut windows, steps, Monte Carlo groups and the coincidences' neighbours.
fixtures::Bytes MixedRaw() {
    return fixtures::Join({fixtures::CodeLike(70001), fixtures::RandomBytes(50003, 3), fixtures::Text(33331),
                           fixtures::Repeated(9001, 0), fixtures::RandomBytes(100007, 5),
                           fixtures::CodeLike(40009, 9)});
}

// An ELF64 file: .text (code), .data (random) and .rodata (text) side by side, a section over .data and
// .rodata and one inside .data (more than the two streamed at once), a PT_LOAD segment over the sections,
// and an overlay of random bytes and text after the section headers.
fixtures::Bytes ElfWithOverlay() {
    FieldWriter w;
    constexpr std::uint64_t kText = 0x1000;
    constexpr std::uint64_t kData = kText + 90001;
    constexpr std::uint64_t kRodata = kData + 80021;
    constexpr std::uint64_t kEnd = kRodata + 50017;
    constexpr std::uint64_t kHeaders = kEnd + 3;
    constexpr std::uint16_t kSections = 6;
    WriteElf64Header(w, {64, 1, kHeaders, kSections, 0});
    WriteElf64Segment(w, 64, 1, kText - 0x200, kEnd - kText + 0x300, 0x400000, kEnd - kText + 0x300);
    w.Put(kText, fixtures::CodeLike(kData - kText));
    w.Put(kData, fixtures::RandomBytes(kRodata - kData, 11));
    w.Put(kRodata, fixtures::Text(kEnd - kRodata));
    WriteElf64Section(w, kHeaders, {0, 0, 0, 0, 0});
    WriteElf64Section(w, kHeaders + 64, {0, 1, 0x401000, kText, kData - kText});
    WriteElf64Section(w, kHeaders + 128, {0, 1, 0x500000, kData, kRodata - kData});
    WriteElf64Section(w, kHeaders + 192, {0, 1, 0x600000, kRodata, kEnd - kRodata});
    WriteElf64Section(w, kHeaders + 256, {0, 1, 0x700000, kData + 777, kEnd - kData - 1000});
    WriteElf64Section(w, kHeaders + 320, {0, 1, 0x800000, kData + 4099, 30011});
    const std::uint64_t overlay = kHeaders + 64 * kSections;
    w.Put(overlay, fixtures::Join({fixtures::RandomBytes(60013, 13), fixtures::Text(20011)}));
    return w.bytes();
}

// Curves of windows side by side, and of overlapping windows with one flush with the end.
analysis::AnalysisOptions Options(unsigned threads, std::uint64_t pieceSize, bool overlapping = false) {
    analysis::AnalysisOptions options;
    options.threads = threads;
    options.pieces = {0, pieceSize};
    options.curve = overlapping ? analysis::CurveOptions{256, 3001} : analysis::CurveOptions{64, 1000};
    return options;
}

void ExpectSameCurve(const analysis::FileAnalysis& expected, const analysis::FileAnalysis& actual) {
    ASSERT_TRUE(expected.curve.has_value());
    ASSERT_TRUE(actual.curve.has_value());
    ASSERT_EQ(expected.curve->points.size(), actual.curve->points.size());
    for (std::size_t i = 0; i < expected.curve->points.size(); ++i) {
        const analysis::CurvePoint& a = expected.curve->points[i];
        const analysis::CurvePoint& b = actual.curve->points[i];
        ASSERT_TRUE(a.start == b.start && a.end == b.end && a.min == b.min && a.mean == b.mean &&
                    a.max == b.max)
            << "point " << i;
    }
}

// The record and the curve are the same bits whatever the thread count and the pieces; pieces of an odd
// length cut windows and steps everywhere.
TEST(PiecePass, RecordAndCurveAreTheOneThreadPassesWhateverThePieces) {
    const std::vector<std::pair<std::string, fixtures::Bytes>> files = {{"raw", MixedRaw()},
                                                                        {"elf", ElfWithOverlay()}};
    for (const auto& [name, bytes] : files) {
        const analysis::FileAnalysis serial[] = {analysis::AnalyzeBytes(bytes, Options(1, 4096, false)),
                                                 analysis::AnalyzeBytes(bytes, Options(1, 4096, true))};
        ASSERT_EQ(serial[0].map.status, formats::MapStatus::kOk) << name;
        const std::string record = writers::JsonLine(serial[0]);
        // Each thread count with a piece size of its own (a whole number of steps, a prime, one past a
        // window's run), overlapping windows on every other one.
        for (unsigned threads = 2; threads <= 8; ++threads) {
            const std::uint64_t pieceSize = std::array<std::uint64_t, 3>{4096, 4099, 65543}[threads % 3];
            const bool overlapping = threads % 2 == 0;
            const analysis::FileAnalysis pieces =
                analysis::AnalyzeBytes(bytes, Options(threads, pieceSize, overlapping));
            EXPECT_EQ(writers::JsonLine(pieces), record)
                << name << ", pieces of " << pieceSize << " on " << threads << " threads";
            ExpectSameCurve(serial[overlapping ? 1 : 0], pieces);
        }
    }
}

// The record states what the test is about: the ELF file has its sections, segment and overlay, and the
// raw file several stretches.
TEST(PiecePass, FixturesHoldRegionsAndStretchesAcrossPieces) {
    const analysis::FileAnalysis elf = analysis::AnalyzeBytes(ElfWithOverlay(), Options(1, 4096));
    std::set<formats::RegionKind> kinds;
    analysis::ForEachRegion(
        elf.map, [&](analysis::RegionId, const formats::Region& region) { kinds.insert(region.kind); });
    EXPECT_TRUE(kinds.count(formats::RegionKind::kSection) && kinds.count(formats::RegionKind::kSegment) &&
                kinds.count(formats::RegionKind::kOverlay));
    const analysis::FileAnalysis raw = analysis::AnalyzeBytes(MixedRaw(), Options(1, 4096));
    ASSERT_EQ(raw.regions.size(), 1u);
    ASSERT_TRUE(raw.regions[0].segments.has_value());
    EXPECT_GE(raw.regions[0].segments->size(), 4u);
}

// Reads through a source that notes the threads reading it and fails the reads that touch `failFrom` on.
class WatchedSource final : public formats::ByteSource {
  public:
    WatchedSource(const fixtures::Bytes& bytes, std::uint64_t failFrom = UINT64_MAX)
        : bytes_(bytes), failFrom_(failFrom) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        {
            const std::lock_guard lock(mutex_);
            readers_.insert(std::this_thread::get_id());
        }
        if (offset >= bytes_.size()) {
            return 0;
        }
        const std::size_t count = std::min<std::size_t>(into.size(), bytes_.size() - offset);
        if (offset + count > failFrom_) {
            return 0;
        }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
        return count;
    }
    std::size_t readers() {
        const std::lock_guard lock(mutex_);
        return readers_.size();
    }

  private:
    const fixtures::Bytes& bytes_;
    std::uint64_t failFrom_;
    std::mutex mutex_;
    std::set<std::thread::id> readers_;
};

TEST(PiecePass, OneFileIsReadOnEveryThreadFromTheSizeOn) {
    const fixtures::Bytes bytes = MixedRaw();
    analysis::AnalysisOptions options = Options(4, 4096);
    WatchedSource pieces(bytes);
    analysis::AnalyzeSource(pieces, "", options);
    EXPECT_GT(pieces.readers(), 2u);

    options.pieces.from = bytes.size() + 1;
    WatchedSource small(bytes);
    analysis::AnalyzeSource(small, "", options);
    EXPECT_EQ(small.readers(), 1u) << "a file below the size is read by the analysing thread alone";
}

// A piece that cannot be read fails the file as the one-thread pass does, whichever thread read it.
TEST(PiecePass, AReadErrorInOnePieceFailsTheFileAsOneThreadDoes) {
    const fixtures::Bytes bytes = ElfWithOverlay();
    WatchedSource serialSource(bytes, 200000);
    const analysis::FileAnalysis serial = analysis::AnalyzeSource(serialSource, "f", Options(1, 4096));
    ASSERT_EQ(serial.map.status, formats::MapStatus::kReadError);
    for (unsigned threads : {2u, 8u}) {
        WatchedSource source(bytes, 200000);
        const analysis::FileAnalysis pieces = analysis::AnalyzeSource(source, "f", Options(threads, 8192));
        EXPECT_EQ(writers::JsonLine(pieces), writers::JsonLine(serial)) << threads << " threads";
        EXPECT_FALSE(pieces.curve.has_value());
    }
}

// A cancel set while a piece is being handed over stops the pass before the next piece, with nothing
// judged: the record of a cancel on one thread.
TEST(PiecePass, ACancelInThePiecesStopsThePass) {
    const fixtures::Bytes bytes = MixedRaw();
    std::string serial;
    for (unsigned threads : {1u, 2u, 6u}) {
        analysis::AnalysisOptions options = Options(threads, 8192);
        options.map.bufferSize = 8192;
        std::atomic<bool> cancel{false};
        options.cancel = &cancel;
        std::uint64_t last = 0;
        options.progress = [&](std::uint64_t done) {
            last = done;
            cancel = cancel || done >= bytes.size() / 2;
        };
        const analysis::FileAnalysis cancelled = analysis::AnalyzeBytes(bytes, options);
        EXPECT_TRUE(cancelled.cancelled);
        EXPECT_FALSE(cancelled.curve.has_value());
        EXPECT_LT(last, bytes.size() - 8192) << threads << " threads";
        const std::string record = writers::JsonLine(cancelled);
        EXPECT_NE(record.find(R"("error":"cancelled")"), std::string::npos) << record;
        serial = threads == 1 ? record : serial;
        EXPECT_EQ(record, serial);
    }
}

// A cancel from another thread, at any moment (workers then start no piece): the pass ends, cancelled or
// whole, with the record of a cancel; under ThreadSanitizer, with no race between the threads.
TEST(PiecePass, ACancelFromAnotherThreadAtAnyMomentEndsThePass) {
    const fixtures::Bytes bytes = MixedRaw();
    for (unsigned delay = 0; delay < 400; delay += 20) {
        analysis::AnalysisOptions options = Options(6, 4096);
        options.map.bufferSize = 4096;
        std::atomic<bool> cancel{false};
        options.cancel = &cancel;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            cancel = true;
        });
        const analysis::FileAnalysis analysis = analysis::AnalyzeBytes(bytes, options);
        canceller.join();
        if (analysis.cancelled) {
            EXPECT_NE(writers::JsonLine(analysis).find(R"("error":"cancelled")"), std::string::npos);
        }
    }
}

// Stretches of random lengths (a few KiB to tens of KiB) of random bytes, text, code and zeros: many
// edges, some near any piece boundary.
fixtures::Bytes ManyStretches(std::size_t size) {
    fixtures::Bytes out;
    std::uint64_t state = 12345;
    while (out.size() < size) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const std::size_t length = 3000 + static_cast<std::size_t>((state >> 33) % 40000);
        const auto seed = static_cast<std::uint32_t>(state >> 20);
        const fixtures::Bytes part = (state >> 61) % 4 == 0   ? fixtures::RandomBytes(length, seed)
                                     : (state >> 61) % 4 == 1 ? fixtures::Text(length)
                                     : (state >> 61) % 4 == 2 ? fixtures::CodeLike(length, seed)
                                                              : fixtures::Repeated(length, 0);
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(size);
    return out;
}

// The finders that workers run over the pieces of a region, taken over in order, cut it where one finder
// over the whole region does, bit for bit: taken over where they stand alike, handed the bytes where an
// edge lies near the piece's start (both happen in this table).
TEST(PiecePass, StretchesTakenOverFromPiecesAreThoseOfOneFinder) {
    const fixtures::Bytes bytes = ManyStretches(1500000);
    const std::unique_ptr<formats::ByteSource> source = formats::MemorySource(bytes);
    formats::Region region;
    region.kind = formats::RegionKind::kRaw;
    std::uint64_t parts = 0;
    std::uint64_t handedOver = 0;
    for (const stats::SeriesShape shape : {stats::SeriesShape{4096, 1024}, stats::SeriesShape{256, 64}}) {
        // The region starts off the pieces' grid, at 1000.
        const std::uint64_t begin = 1000;
        const std::span<const std::uint8_t> block(bytes.data() + begin, bytes.size() - begin);
        const std::vector<stats::Segment> expected =
            stats::FindSegments(ByteView(block.data(), block.size()), shape);
        ASSERT_GT(expected.size(), 20u);
        const analysis::StreamedExtent streamed{{begin, bytes.size(), &region}, shape};
        for (const std::uint64_t pieceSize :
             {std::uint64_t{4099}, std::uint64_t{70001}, std::uint64_t{262147}}) {
            analysis::StretchTrack track;
            for (std::uint64_t at = 0; at < bytes.size(); at += pieceSize) {
                analysis::PieceState piece;
                piece.begin = at;
                piece.end = std::min<std::uint64_t>(bytes.size(), at + pieceSize);
                piece.bytes = AllocateAlignedBuffer(static_cast<std::size_t>(pieceSize));
                std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(piece.begin),
                          bytes.begin() + static_cast<std::ptrdiff_t>(piece.end), piece.bytes.get());
                analysis::MeasurePiece(piece, {}, {&streamed, 1}, nullptr, *source);
                for (analysis::RegionPart& part : piece.parts) {
                    track.Take(part, piece.Bytes(begin + part.from, begin + part.to));
                    ++parts;
                }
            }
            handedOver += track.handedOver();
            const std::vector<stats::Segment> actual = track.Finish();
            ASSERT_EQ(actual.size(), expected.size()) << "pieces of " << pieceSize;
            for (std::size_t i = 0; i < actual.size(); ++i) {
                ASSERT_TRUE(actual[i].start == expected[i].start && actual[i].end == expected[i].end &&
                            actual[i].entropy == expected[i].entropy &&
                            actual[i].verdict == expected[i].verdict)
                    << "stretch " << i << " of pieces of " << pieceSize << ", window " << shape.window;
            }
        }
    }
    EXPECT_GT(handedOver, 0u);
    EXPECT_LT(handedOver * 4, parts) << "most pieces' finders are taken over";
}

}  // namespace
}  // namespace kestrel::testing
