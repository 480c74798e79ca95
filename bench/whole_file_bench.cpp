// kestrel-cli map --json of a 1 GiB file from the page cache, as a whole process with one job and with every
// core, beside dd reading it in 1 MiB blocks: the floor of any pass over the file. The file is half real
// compiler output (the kestrel-cli binary, repeated), a quarter random bytes and a quarter zeros, or the file
// named by KESTREL_BENCH_LARGE_FILE.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_counters.h"
#include "bench_data.h"
#include "run_process.h"

namespace kestrel::bench {
namespace {

constexpr std::size_t kWholeFile = std::size_t{1} << 30;

class WholeFile {
  public:
    WholeFile() {
        if (const char* given = std::getenv("KESTREL_BENCH_LARGE_FILE"); given != nullptr && *given != 0) {
            path_ = given;
            size_ = std::filesystem::file_size(path_);
            return;
        }
        path_ = std::filesystem::temp_directory_path() / "kestrel_bench_whole_file.bin";
        owned_ = true;
        std::ifstream code(KESTREL_CLI_BINARY, std::ios::binary);
        const std::vector<std::uint8_t> binary((std::istreambuf_iterator<char>(code)),
                                               std::istreambuf_iterator<char>());
        std::ofstream out(path_, std::ios::binary);
        const auto write = [&out](const std::vector<std::uint8_t>& bytes, std::size_t size) {
            for (std::size_t done = 0; done < size && !bytes.empty();) {
                const std::size_t take = std::min(bytes.size(), size - done);
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(take));
                done += take;
            }
        };
        write(binary, kWholeFile / 2);
        write(MakeData(Shape::kRandom, kWholeFile / 4), kWholeFile / 4);
        write(std::vector<std::uint8_t>(std::size_t{1} << 20, 0), kWholeFile / 4);
        out.close();
        size_ = std::filesystem::file_size(path_);
    }
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile() {
        if (owned_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    std::string path() const { return path_.string(); }
    std::size_t size() const { return static_cast<std::size_t>(size_); }

  private:
    std::filesystem::path path_;
    std::uintmax_t size_ = 0;
    bool owned_ = false;
};

const WholeFile& File() {
    static const WholeFile file;
    return file;
}

void BM_WholeFileDd(benchmark::State& state) {
    File();  // made before the first timed run
    for (auto _ : state) {
        RunToEnd({"/usr/bin/dd", "if=" + File().path(), "of=/dev/null", "bs=1M", "status=none"}, state);
    }
    SetBytes(state, File().size());
}
BENCHMARK(BM_WholeFileDd)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the jobs (0: every core the process may run on).
void BM_WholeFileMap(benchmark::State& state) {
    File();
    for (auto _ : state) {
        RunToEnd({KESTREL_CLI_BINARY, "--json", "-q", "--jobs", std::to_string(state.range(0)), "map",
                  File().path()},
                 state);
    }
    SetBytes(state, File().size());
}
BENCHMARK(BM_WholeFileMap)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrel::bench
