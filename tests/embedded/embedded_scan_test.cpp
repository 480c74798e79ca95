// The signature scan over what real tools write: each file found whole (its format named, its extent the
// tool's file size), the same files found between stretches of random bytes with nothing else found, random
// bytes alone holding nothing, and the trial decodes bounded by their budget.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "embedded/embedded_scan.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::embedded {
namespace {

using testing::Bytes;

struct Piece {
    std::string format;
    std::string file;
    Bytes bytes;
};

std::string SourceDir() {
    const char* dir = std::getenv("KESTREL_SOURCE_DIR");
    return dir == nullptr ? std::string(KESTREL_SOURCE_DIR) : std::string(dir);
}

Bytes Random(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

class RealFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir;
        const testing::ShellResult made =
            testing::Shell("sh " + testing::Quoted(SourceDir() + "/tests/embedded/make_pieces.sh") + " " +
                           testing::Quoted(dir_->path().string()));
        made_ = made.ok;
        output_ = made.output;
        std::ifstream manifest(dir_->File("manifest"));
        std::string line;
        while (std::getline(manifest, line)) {
            const std::size_t space = line.rfind(' ');
            Piece piece{line.substr(0, space), line.substr(space + 1), {}};
            piece.bytes = testing::ReadBytes(dir_->File(piece.file));
            pieces_.push_back(std::move(piece));
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_) << output_; }

    static testing::TempDir* dir_;
    static bool made_;
    static std::string output_;
    static std::vector<Piece> pieces_;
};

testing::TempDir* RealFiles::dir_ = nullptr;
bool RealFiles::made_ = false;
std::string RealFiles::output_;
std::vector<Piece> RealFiles::pieces_;

// Every file alone is one hit of its format, and its extent is the whole file.
TEST_F(RealFiles, EachFileIsFoundWholeAndNamed) {
    ASSERT_GE(pieces_.size(), 30u);
    for (const Piece& piece : pieces_) {
        const ScanResult result = ScanBytes(ByteView(piece.bytes));
        ASSERT_EQ(result.hits.size(), 1u) << piece.file << " gives " << result.hits.size() << " hits";
        const Hit& hit = result.hits[0];
        EXPECT_EQ(hit.format, piece.format) << piece.file;
        EXPECT_EQ(hit.offset, 0u) << piece.file;
        EXPECT_EQ(hit.size, piece.bytes.size()) << piece.file << " (" << hit.detail << ")";
        EXPECT_FALSE(hit.atLeast) << piece.file;
    }
}

// Laid end to end between stretches of random bytes, as in a firmware image, every file is found at its
// offset with its extent, and nothing is found in the random bytes.
TEST_F(RealFiles, FilesBetweenRandomBytesAreFoundAtTheirOffsets) {
    Bytes blob;
    std::vector<std::pair<std::uint64_t, const Piece*>> expected;
    std::uint64_t seed = 1;
    for (const Piece& piece : pieces_) {
        const Bytes gap = Random(1000 + 37 * seed, seed);
        blob.insert(blob.end(), gap.begin(), gap.end());
        expected.emplace_back(blob.size(), &piece);
        blob.insert(blob.end(), piece.bytes.begin(), piece.bytes.end());
        ++seed;
    }
    const Bytes tail = Random(5000, 99);
    blob.insert(blob.end(), tail.begin(), tail.end());

    const ScanResult result = ScanBytes(ByteView(blob));
    std::ostringstream found;
    for (const Hit& hit : result.hits) {
        found << hit.format << " at " << hit.offset << " size " << hit.size << "\n";
    }
    ASSERT_EQ(result.hits.size(), expected.size()) << found.str();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.hits[i].format, expected[i].second->format) << expected[i].second->file;
        EXPECT_EQ(result.hits[i].offset, expected[i].first) << expected[i].second->file;
        EXPECT_EQ(result.hits[i].size, expected[i].second->bytes.size()) << expected[i].second->file;
    }
    EXPECT_TRUE(result.warnings.empty());
}

// Looked for ahead on threads, in pieces cut anywhere, the pairs that may start a magic give the same hits:
// with every file starting at a piece's last byte, and with a stretch where every byte starts such a pair,
// which is left to the scan itself.
TEST_F(RealFiles, HitsAreTheSameWhenPairsAreFoundAheadOnThreads) {
    for (const std::uint64_t piece : {std::uint64_t{4099}, std::uint64_t{65537}}) {
        Bytes blob;
        std::uint64_t seed = 7;
        for (const Piece& file : pieces_) {
            const Bytes gap = Random(piece - 1 - blob.size() % piece, seed++);
            blob.insert(blob.end(), gap.begin(), gap.end());
            blob.insert(blob.end(), file.bytes.begin(), file.bytes.end());
        }
        for (int i = 0; i < 40000; ++i) {
            blob.push_back(0x1F);
            blob.push_back(0x8B);
        }
        blob.insert(blob.end(), pieces_[0].bytes.begin(), pieces_[0].bytes.end());
        const ScanResult alone = ScanBytes(ByteView(blob));
        ASSERT_GT(alone.hits.size(), pieces_.size() / 2);
        for (const unsigned threads : {2u, 5u}) {
            ScanOptions options;
            options.threads = threads;
            options.threadedFrom = 0;
            options.threadedPiece = piece;
            const ScanResult ahead = ScanBytes(ByteView(blob), options);
            ASSERT_EQ(ahead.hits.size(), alone.hits.size()) << "pieces of " << piece;
            for (std::size_t i = 0; i < ahead.hits.size(); ++i) {
                EXPECT_TRUE(ahead.hits[i].format == alone.hits[i].format &&
                            ahead.hits[i].offset == alone.hits[i].offset &&
                            ahead.hits[i].size == alone.hits[i].size &&
                            ahead.hits[i].detail == alone.hits[i].detail)
                    << "hit " << i << ", pieces of " << piece << " on " << threads << " threads";
            }
            EXPECT_EQ(ahead.warnings, alone.warnings);
            EXPECT_EQ(ahead.decoded, alone.decoded);
        }
    }
}

// A file cut by the end of the range is still found, its extent a lower bound that stops at the range's end.
TEST_F(RealFiles, AFileCutByTheRangeIsALowerBound) {
    for (const Piece& piece : pieces_) {
        if (piece.format != "zip" && piece.format != "tar" && piece.format != "PNG" && piece.format != "xz") {
            continue;
        }
        const std::uint64_t cut = piece.bytes.size() * 3 / 4;
        const ScanResult result = ScanBytes(ByteView(piece.bytes.data(), cut));
        ASSERT_EQ(result.hits.size(), 1u) << piece.file;
        EXPECT_EQ(result.hits[0].offset, 0u);
        EXPECT_LE(result.hits[0].size, cut) << piece.file;
        EXPECT_TRUE(result.hits[0].atLeast) << piece.file;
    }
}

// Random bytes hold magics by chance (two-byte ones every 64 KiB); none of them survives its checks.
TEST(RandomBytes, HoldNoEmbeddedFile) {
    const Bytes random = Random(8 << 20, 2027);
    const ScanResult result = ScanBytes(ByteView(random));
    for (const Hit& hit : result.hits) {
        ADD_FAILURE() << hit.format << " at " << hit.offset << " size " << hit.size << " (" << hit.detail
                      << ")";
    }
}

// Streams that decode to far more than they take (bombs) spend the scan's decode budget, not more: the first
// ones are found with their output capped, the rest are left unconfirmed, and a warning says so.
TEST(DecodeBudget, BombsSpendTheBudgetAndNoMore) {
    testing::TempDir dir;
    const testing::ShellResult made =
        testing::Shell("head -c 16777216 /dev/zero | gzip -n -c > " + testing::Quoted(dir.File("bomb.gz")));
    ASSERT_TRUE(made.ok) << made.output;
    const Bytes bomb = testing::ReadBytes(dir.File("bomb.gz"));
    Bytes blob;
    for (int i = 0; i < 20; ++i) {
        blob.insert(blob.end(), bomb.begin(), bomb.end());
    }
    ScanOptions options;
    options.decode.maxOutput = 4 << 20;
    options.decodeBudget = 10 << 20;
    const ScanResult result = ScanBytes(ByteView(blob), options);
    std::uint64_t decoded = 0;
    for (const Hit& hit : result.hits) {
        ASSERT_TRUE(hit.stream.has_value());
        decoded += hit.stream->decodedSize;
        EXPECT_TRUE(hit.atLeast);
    }
    EXPECT_LE(decoded, options.decodeBudget);
    EXPECT_GE(result.hits.size(), 2u);
    EXPECT_LT(result.hits.size(), 20u);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("budget"), std::string::npos);
}

}  // namespace
}  // namespace kestrel::embedded
