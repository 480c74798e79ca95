#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

// Sets this process's file-size limit, which a spawned child inherits, for the scope's lifetime; the signal
// the kernel sends at the limit is ignored (also inherited) so that the write fails with an error instead.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::optional<std::uint64_t> bytes) : active_(bytes.has_value()) {
        if (!active_) {
            return;
        }
        getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limit{static_cast<rlim_t>(*bytes), previous_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        if (active_) {
            setrlimit(RLIMIT_FSIZE, &previous_);
            std::signal(SIGXFSZ, previousHandler_);
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    bool active_;
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace

ProcessResult RunProgram(std::vector<std::string> argvStrings, const std::string& stdoutPath,
                         std::optional<std::uint64_t> fileSizeLimit) {
    const TempDir capture;
    const std::string outPath = stdoutPath.empty() ? (capture.path() / "stdout").string() : stdoutPath;
    const std::string errPath = (capture.path() / "stderr").string();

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
    int spawned = 0;
    {
        const FileSizeLimit limit(fileSizeLimit);
        spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    }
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

ProcessResult RunKestrelCli(const std::vector<std::string>& args, const std::string& stdoutPath,
                            std::uint64_t addressSpaceKiB, std::optional<std::uint64_t> fileSizeLimit) {
    std::vector<std::string> argv{KESTREL_CLI_BINARY};
    if (addressSpaceKiB != 0) {
        // The shell sets the limit and then becomes the program, with the arguments as they are.
        argv = {"/bin/sh", "-c", "ulimit -v " + std::to_string(addressSpaceKiB) + " && exec \"$@\"", "sh",
                KESTREL_CLI_BINARY};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(std::move(argv), stdoutPath, fileSizeLimit);
}

}  // namespace kestrel::testing
