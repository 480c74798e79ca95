// The map of a large file against plain reading of the same file: the map reads every byte once, so its rate
// should stay close to the read bandwidth.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_counters.h"
#include "bench_data.h"
#include "formats/file_map.h"

namespace kestrel::bench {
namespace {

constexpr std::size_t kLargeFile = std::size_t{256} << 20;
constexpr std::size_t kReadBuffer = std::size_t{1} << 20;  // the map's buffer
constexpr std::uint64_t kSections = 64;

void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A 256 MiB ELF64 file of mixed bytes: 64 sections, two segments over them, the section table at the end.
class LargeElf {
  public:
    LargeElf() : path_(std::filesystem::temp_directory_path() / "kestrel_bench_map.elf") {
        std::vector<std::uint8_t> bytes = MakeData(Shape::kMixed, kLargeFile);
        const std::uint64_t table = kLargeFile - kSections * 64;
        const std::uint64_t span = (table - 0x1000) / kSections;
        std::fill(bytes.begin(), bytes.begin() + 0x40, 0);
        bytes[0] = 0x7F, bytes[1] = 'E', bytes[2] = 'L', bytes[3] = 'F', bytes[4] = 2, bytes[5] = 1;
        Put(bytes, 18, 62, 2);
        Put(bytes, 32, 0x40, 8);  // program headers
        Put(bytes, 40, table, 8);
        Put(bytes, 54, 56, 2);
        Put(bytes, 56, 2, 2);
        Put(bytes, 58, 64, 2);
        Put(bytes, 60, kSections, 2);
        for (std::uint64_t s = 0; s < 2; ++s) {
            const std::size_t at = 0x40 + s * 56;
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 56), 0);
            Put(bytes, at, 1, 4);
            Put(bytes, at + 8, 0x1000 + s * (table / 2), 8);
            Put(bytes, at + 32, table / 2 - 0x1000, 8);
        }
        for (std::uint64_t i = 0; i < kSections; ++i) {
            const std::size_t at = table + i * 64;
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 64), 0);
            Put(bytes, at + 4, i == 0 ? 0 : 1, 4);
            Put(bytes, at + 24, 0x1000 + i * span, 8);
            Put(bytes, at + 32, i == 0 ? 0 : span - 0x100, 8);
        }
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    LargeElf(const LargeElf&) = delete;
    LargeElf& operator=(const LargeElf&) = delete;
    ~LargeElf() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

const LargeElf& File() {
    static const LargeElf file;
    return file;
}

// Plain reading of the file: pread into the map's 1 MiB buffer, nothing else.
void BM_PreadLargeFile(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(kReadBuffer);
    for (auto _ : state) {
        const int fd = ::open(File().path().c_str(), O_RDONLY | O_CLOEXEC);
        std::uint64_t offset = 0;
        for (ssize_t got = 0;
             (got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset))) > 0;) {
            offset += static_cast<std::uint64_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
        if (offset != kLargeFile) {
            state.SkipWithError("short read");
            break;
        }
    }
    SetBytes(state, kLargeFile);
}
BENCHMARK(BM_PreadLargeFile)->Unit(benchmark::kMillisecond);

// The map of the same file: headers, tables, gaps, and every region's entropy from the one pass.
void BM_MapLargeFile(benchmark::State& state) {
    for (auto _ : state) {
        const formats::FileMap map = formats::MapFile(File().path());
        if (map.status != formats::MapStatus::kOk || map.slices.empty() ||
            map.slices[0].format != formats::SliceFormat::kElf64) {
            state.SkipWithError("the map failed");
            break;
        }
        benchmark::DoNotOptimize(map.entropy);
    }
    SetBytes(state, kLargeFile);
}
BENCHMARK(BM_MapLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel::bench
