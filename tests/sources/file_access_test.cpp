// Loading under faults: reads that come up short, files too large for 32-bit sizes, a canvas that cannot be
// allocated, and paths that are not regular files. Each ends in a status, without blocking and without
// allocating the file's size.
//
// A file that another process holds open without sharing does not exist on this platform (no mandatory
// locks); an unreadable file is an Open that fails, which the fake access stands in for, since the tests may
// run as root.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/canvas.h"
#include "sources/elf_entropy_file.h"
#include "sources/open_entropy_file.h"
#include "sources/pe_entropy_file.h"
#include "tests/sources/elf_builder.h"
#include "tests/sources/fake_file_access.h"
#include "tests/sources/pe_builder.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

template <typename Source>
std::unique_ptr<BinaryEntropyFile> Load(const FakeFileAccess& access) {
    return std::make_unique<Source>("file", access);
}

using Loader = std::unique_ptr<BinaryEntropyFile> (*)(const FakeFileAccess&);

struct Kind {
    const char* name;
    Loader load;
    Bytes file;
};

const Kind kKinds[] = {
    {"Binary", &Load<BinaryEntropyFile>, Ramp(0x100)},
    {"Pe", &Load<PeEntropyFile>, PeBuilder().AddSection(".text", 0x1000, 0x10, 0x200).Build()},
    {"Elf", &Load<ElfEntropyFile>, ElfBuilder().Build()},
};

TEST(FaultyFile, AShortReadIsAReadError) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        for (const std::uint64_t shortBy : {std::uint64_t{1}, std::uint64_t{0x100}}) {
            FakeFileAccess access;
            access.Add("file", {kind.file, std::nullopt, shortBy});
            EXPECT_EQ(kind.load(access)->status, kEntropyReadError);
        }
    }
}

TEST(FaultyFile, ALengthOf4GiBOrMoreIsAReadErrorWithoutAllocating) {
    for (const std::uint64_t length : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 1, UINT64_MAX}) {
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(::testing::Message() << kind.name << " " << length);
            FakeFileAccess access;
            access.Add("file", {kind.file, length, 0});
            const auto source = kind.load(access);
            EXPECT_EQ(source->status, kEntropyReadError);
            EXPECT_EQ(source->fileData, nullptr);
            EXPECT_EQ(access.bytesRead, 0u);
        }
    }
}

TEST(FaultyFile, ALengthAboveTheBytesThatArriveIsAReadError) {
    FakeFileAccess access;
    access.Add("file", {Ramp(0x100), 0x101, 0});
    EXPECT_EQ(Load<BinaryEntropyFile>(access)->status, kEntropyReadError);
}

// The length a file system reports is where reading starts: a file that holds more is read to its end (a
// length of 0, as /proc reports, or a file that grew), a file that holds less is a read error.
TEST(FaultyFile, BytesPastTheReportedLengthAreReadToTheEnd) {
    for (const std::uint64_t reported : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{299'999}}) {
        SCOPED_TRACE(reported);
        const Bytes bytes = Noise(300'000, 4);
        FakeFileAccess access;
        access.Add("file", {bytes, reported, 0});
        const auto source = Load<BinaryEntropyFile>(access);
        ASSERT_EQ(source->status, kEntropyOk);
        ASSERT_EQ(source->fileSize, bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), source->fileData.get()));
    }
}

TEST(SpecialFile, AProcFileOfReportedLength0IsReadWhole) {
    struct stat info {};
    ASSERT_EQ(::stat("/proc/self/status", &info), 0);
    ASSERT_EQ(info.st_size, 0);
    BinaryEntropyFile source("/proc/self/status");
    ASSERT_EQ(source.status, kEntropyOk);
    ASSERT_GT(source.fileSize, 10u);
    EXPECT_EQ(std::string(source.fileData.get(), source.fileData.get() + 5), "Name:");
    EXPECT_GT(source.CalcEntropy(0, source.fileSize), 3.0);
}

// Files of a megabyte and more go into an image of their own; its bytes are the file's.
TEST(SpecialFile, ALargeFileLoadsWhole) {
    const TempDir dir;
    const Bytes bytes = Noise((5 << 20) + 123, 8);
    BinaryEntropyFile source(dir.Write("large", bytes));
    ASSERT_EQ(source.status, kEntropyOk);
    ASSERT_EQ(source.fileSize, bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), source.fileData.get()));
}

// Makes every canvas allocation fail while it lives.
class CanvasAllocationFails {
  public:
    CanvasAllocationFails() : previous_(SetCanvasAllocationFailsForTesting(true)) {}
    ~CanvasAllocationFails() { SetCanvasAllocationFailsForTesting(previous_); }
    CanvasAllocationFails(const CanvasAllocationFails&) = delete;
    CanvasAllocationFails& operator=(const CanvasAllocationFails&) = delete;

  private:
    bool previous_;
};

TEST(FaultyFile, NoCanvasIsAReadErrorAndTheStartUpRefusesTheSource) {
    const CanvasAllocationFails fails;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        FakeFileAccess access;
        access.Add("file", kind.file);
        EXPECT_EQ(kind.load(access)->status, kEntropyReadError);
    }
    EXPECT_EQ(BinaryEntropyFile(FromBytes{}, Ramp(16)).status, kEntropyReadError);
    EXPECT_EQ(PeEntropyFile(FromBytes{}, kKinds[1].file).status, kEntropyReadError);
    EXPECT_EQ(ElfEntropyFile(FromBytes{}, kKinds[2].file).status, kEntropyReadError);

    FakeFileAccess access;
    access.Add("file", kKinds[1].file);
    std::unique_ptr<EntropyFile> slot;
    EXPECT_EQ(OpenEntropyFile("file", kLoadAuto, slot, access), nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->status, kEntropyReadError);
}

// Loads path on another thread; a load still blocked after 10 seconds is unblocked by opening the FIFO for
// writing, and reported.
EntropyStatus LoadWithoutBlocking(const std::string& path, LoadMode mode, bool& created) {
    std::promise<std::pair<EntropyStatus, bool>> done;
    std::future<std::pair<EntropyStatus, bool>> result = done.get_future();
    std::thread loader([&] {
        std::unique_ptr<EntropyFile> slot;
        OpenEntropyFile(path, mode, slot);
        done.set_value({slot == nullptr ? kEntropyOk : slot->status, slot != nullptr});
    });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << path << " blocked the load";
        const int writer = ::open(path.c_str(), O_WRONLY);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    loader.join();
    const auto [status, made] = result.get();
    created = made;
    return status;
}

TEST(SpecialFile, IsAnOpenErrorFoundWithoutBlocking) {
    const TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string paths[] = {dir.path().string(), fifo, "/dev/zero", "/dev/null",
                                 dir.File("missing"), "-"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        bool created = false;
        EXPECT_EQ(LoadWithoutBlocking(path, kLoadBinary, created), kEntropyOpenError);
        EXPECT_TRUE(created);
        EXPECT_EQ(LoadWithoutBlocking(path, kLoadAuto, created), kEntropyOk);
        EXPECT_FALSE(created);  // automatic mode cannot open it to detect, and creates nothing
    }
}

TEST(SpecialFile, ASparseFileOf4GiBIsAReadErrorWithoutAllocating) {
    const TempDir dir;
    const std::string path = dir.File("huge");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, off_t{1} << 32) == 0;
    ::close(fd);
    ASSERT_TRUE(sized) << "the file system holds no 4 GiB sparse file";
    BinaryEntropyFile source(path);
    EXPECT_EQ(source.status, kEntropyReadError);
    EXPECT_EQ(source.fileData, nullptr);
}

}  // namespace
}  // namespace kestrel::testing
