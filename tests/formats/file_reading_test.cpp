// MapFile on the file system: files that cannot be opened, files that shrink or change while they are read,
// and a file past 4 GiB read through 64-bit offsets without being held in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/byte_entropy.h"
#include "formats/file_map.h"
#include "formats/pass_observer.h"
#include "tests/formats/format_writers.h"
#include "tests/formats/map_test_support.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

using formats::MapStatus;

TEST(MapFile, FilesThatCannotBeOpenedAreOpenErrorsFoundWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {dir.File("missing"), dir.path().string(), fifo, std::string("/dev/zero")}) {
        const FileMap map = formats::MapFile(path);
        EXPECT_EQ(map.status, MapStatus::kOpenError) << path;
        EXPECT_FALSE(map.error.empty()) << path;
        EXPECT_TRUE(map.slices.empty()) << path;
    }
}

// Streams have no size and no offsets: they are read to their end, bounded, and mapped from a copy; files
// whose file system does not know their size likewise, with a warning.
TEST(MapFile, StreamsAndFilesOfUnknownSizeAreReadToTheirEnd) {
    const Bytes bytes = Noise(300000, 4);
    const auto feed = [&](int fd) {
        return std::thread([fd, &bytes] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (wrote <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(wrote);
            }
            ::close(fd);
        });
    };
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer = feed(ends[1]);
    formats::OpenedSource spooled = formats::SpoolStream(ends[0]);
    writer.join();
    ::close(ends[0]);
    ASSERT_NE(spooled.source, nullptr) << spooled.error;
    const FileMap map = formats::MapSource(*spooled.source, "-");
    EXPECT_EQ(map.size, bytes.size());
    EXPECT_EQ(map.entropy, ByteEntropy(ByteView(bytes.data(), bytes.size())));

    ASSERT_EQ(::pipe(ends), 0);
    writer = feed(ends[1]);
    const formats::OpenedSource cut = formats::SpoolStream(ends[0], 100000);
    std::vector<std::uint8_t> rest(4096);
    while (::read(ends[0], rest.data(), rest.size()) > 0) {
    }
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(cut.source, nullptr);
    EXPECT_TRUE(cut.readError);
    EXPECT_NE(cut.error.find("more than the 100000 bytes"), std::string::npos) << cut.error;

    // A named pipe with a writer is read; /proc's files report a size of 0.
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writeEnd = ::open(fifo.c_str(), O_RDWR);  // a writer, without waiting for a reader
    ASSERT_GE(writeEnd, 0);
    writer = feed(writeEnd);
    const FileMap piped = formats::MapFile(fifo);
    writer.join();
    EXPECT_EQ(piped.status, MapStatus::kOk) << piped.error;
    EXPECT_EQ(piped.size, bytes.size());
    const FileMap status = formats::MapFile("/proc/self/status");
    EXPECT_EQ(status.status, MapStatus::kOk) << status.error;
    EXPECT_GT(status.size, 100u);
    EXPECT_TRUE(HasWarning(status.warnings, "does not know this file's size (0 bytes reported)"));
}

// A source that holds fewer bytes than it said, from some offset on: a file cut while it was read.
class ShrinkingSource final : public formats::ByteSource {
  public:
    ShrinkingSource(const Bytes& bytes, std::uint64_t cut) : bytes_(bytes), cut_(cut) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        const std::uint64_t end = std::min<std::uint64_t>(offset + into.size(), cut_);
        if (offset >= end) {
            return 0;
        }
        std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(end), into.begin());
        return static_cast<std::size_t>(end - offset);
    }

  private:
    const Bytes& bytes_;
    std::uint64_t cut_;
};

TEST(MapFile, ASourceThatDeliversLessThanItsSizeIsAReadError) {
    FieldWriter elf;
    WriteElf64Header(elf, {});
    elf.Put(64, Noise(300'000));
    // Cut inside the header (while the readers read) and far behind it (while the pass reads).
    for (const std::uint64_t cut : {std::uint64_t{10}, std::uint64_t{200'000}}) {
        ShrinkingSource source(elf.bytes(), cut);
        const FileMap map = formats::MapSource(source, "cut", {});
        EXPECT_EQ(map.status, MapStatus::kReadError) << cut;
        EXPECT_TRUE(map.slices.empty());
    }
}

// Cuts the file on disk once the pass has started reading it.
class TruncateDuringPass final : public formats::PassObserver {
  public:
    explicit TruncateDuringPass(std::string path) : path_(std::move(path)) {}
    void Bytes(std::uint64_t, std::span<const std::uint8_t>) override {
        if (!done_) {
            done_ = true;
            EXPECT_EQ(::truncate(path_.c_str(), 1000), 0);
        }
    }

  private:
    std::string path_;
    bool done_ = false;
};

// Changes the file's time of modification while it keeps its size.
class TouchDuringPass final : public formats::PassObserver {
  public:
    explicit TouchDuringPass(std::string path) : path_(std::move(path)) {}
    void Bytes(std::uint64_t, std::span<const std::uint8_t>) override {
        const struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
        ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
    }

  private:
    std::string path_;
};

TEST(MapFile, AFileThatShrinksOrChangesWhileItIsReadIsAReadError) {
    TempDir dir;
    const std::string path = dir.Write("changing.bin", Noise(3 << 20));
    TruncateDuringPass truncate(path);
    formats::MapOptions options;
    options.bufferSize = 64 * 1024;
    options.observer = &truncate;
    const FileMap shrunk = formats::MapFile(path, options);
    EXPECT_EQ(shrunk.status, MapStatus::kReadError);
    EXPECT_FALSE(shrunk.error.empty());

    dir.Write("changing.bin", Noise(3 << 20));
    TouchDuringPass touch(path);
    options.observer = &touch;
    EXPECT_EQ(formats::MapFile(path, options).status, MapStatus::kReadError);

    options.observer = nullptr;
    EXPECT_EQ(formats::MapFile(path, options).status, MapStatus::kOk);
}

// A sparse ELF64 file of 4 GiB and a little: a section of 256 distinct bytes past 4 GiB, and the section
// header table behind it.
TEST(MapFile, ReadsFilesPastFourGibibytesWithSixtyFourBitOffsets) {
    TempDir dir;
    const std::uint64_t sectionAt = (std::uint64_t{1} << 32) + 0x10;
    const std::uint64_t tableAt = sectionAt + 0x100;
    FieldWriter head;
    WriteElf64Header(head, {.shoff = tableAt, .shnum = 2});
    FieldWriter tail;
    WriteElf64Section(tail, 64, {.address = 0x500000000, .offset = sectionAt, .size = 0x100});
    tail.Resize(128);
    const std::string path = dir.Write("large.elf", head.bytes());
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const Bytes ramp = Ramp(256);
        ASSERT_EQ(::pwrite(fd, ramp.data(), ramp.size(), static_cast<off_t>(sectionAt)), 256);
        ASSERT_EQ(::pwrite(fd, tail.bytes().data(), tail.bytes().size(), static_cast<off_t>(tableAt)),
                  static_cast<ssize_t>(tail.bytes().size()));
        ::close(fd);
    }
    const FileMap map = formats::MapFile(path);
    ASSERT_EQ(map.status, MapStatus::kOk) << map.error;
    EXPECT_EQ(map.size, tableAt + 128);
    ASSERT_EQ(map.slices.size(), 1u);
    const Slice& slice = map.slices[0];
    EXPECT_EQ(slice.format, SliceFormat::kElf64);
    const auto section = std::find_if(slice.regions.begin(), slice.regions.end(), [](const Region& r) {
        return r.kind == RegionKind::kSection && r.size > 0;
    });
    ASSERT_NE(section, slice.regions.end());
    EXPECT_EQ(section->offset, sectionAt);
    EXPECT_EQ(section->address, 0x500000000u);
    EXPECT_EQ(section->entropy, 8.0);
    const Region* table = Find(slice, RegionKind::kTable, "section headers");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->offset, tableAt);
    // The hole between the header and the section: one gap of zeros past the 32-bit range.
    const Region* gap = Find(slice, RegionKind::kGap, "");
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->offset, 64u);
    EXPECT_EQ(gap->size, sectionAt - 64);
    EXPECT_EQ(gap->entropy, 0.0);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrel::testing
