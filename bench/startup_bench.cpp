// Whole-process start-up: kestrel-cli on a tiny file beside /bin/true, the floor of any command a shell loop
// starts once per file. Each iteration spawns the program and waits for it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_data.h"

#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program; the child gets this process's
// environment through it.
extern char** environ;

namespace kestrel::bench {
namespace {

// Takes args by value because argv needs writable char pointers into strings that live until the
// spawn. args[0] must be a path, since posix_spawn does not search PATH.
void RunToEnd(std::vector<std::string> args, benchmark::State& state) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; the child's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is set only by a successful spawn, and status only by a successful
    // wait.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError("the program did not run to a clean exit");
    }
}

void BM_StartTrue(benchmark::State& state) {
    for (auto _ : state) {
        RunToEnd({"/bin/true"}, state);
    }
}
// The work happens in a child process, so the rate follows wall time, not this process's CPU time.
BENCHMARK(BM_StartTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StartCliCalc(benchmark::State& state) {
    // Static, so the file is written once however often the library calls this function.
    static const BenchFile file("kestrel_bench_tiny.bin", std::vector<std::uint8_t>(64, 'k'));
    for (auto _ : state) {
        // The length is hexadecimal: 40 is 64 bytes, the whole file.
        RunToEnd({KESTREL_CLI_BINARY, "-b", "calc", file.path(), "0", "40"}, state);
    }
}
BENCHMARK(BM_StartCliCalc)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StartCliHelp(benchmark::State& state) {
    for (auto _ : state) {
        RunToEnd({KESTREL_CLI_BINARY, "--help"}, state);
    }
}
BENCHMARK(BM_StartCliHelp)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace kestrel::bench
