#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/sources/temp_dir.h"

extern char** environ;

namespace kestrel::testing {
namespace {

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ProcessResult RunKestrelCli(const std::vector<std::string>& args, const std::string& stdoutPath,
                            std::uint64_t addressSpaceKiB) {
    const TempDir capture;
    const std::string outPath = stdoutPath.empty() ? (capture.path() / "stdout").string() : stdoutPath;
    const std::string errPath = (capture.path() / "stderr").string();

    std::vector<std::string> argvStrings{KESTREL_CLI_BINARY};
    if (addressSpaceKiB != 0) {
        // The shell sets the limit and then becomes the program, with the arguments as they are.
        argvStrings = {"/bin/sh", "-c", "ulimit -v " + std::to_string(addressSpaceKiB) + " && exec \"$@\"",
                       "sh", KESTREL_CLI_BINARY};
    }
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argvStrings[0]);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    ProcessResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (stdoutPath.empty()) {
        result.out = ReadWhole(outPath);
    }
    result.err = ReadWhole(errPath);
    return result;
}

}  // namespace kestrel::testing
