/*
 * Runs a program in a child process and returns its exit code, output and processor time.
 * RunProgram prepares the capture paths and argument pointers, forks, and leaves the child to
 * Exec, which sets up streams and limits and then replaces itself with the program. The parent
 * drains the terminal if there is one, waits for the child, and only then reads the capture files,
 * which are complete by that time. The RunKestrelCli overloads both end in RunProgram.
 */
#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

bool Redirect(const std::string& path, int stream) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return fd >= 0 && ::dup2(fd, stream) >= 0;
}

// In the child, before exec: its streams, limits and capabilities. Only calls that are safe after fork.
[[noreturn]] void Exec(std::vector<char*>& argv, const std::string& outPath, const std::string& errPath,
                       const ProcessOptions& options) {
    // Setup failures reach the parent as ordinary exit codes: 126 for a stream, 125 for a limit or
    // capability, 127 for a failed exec. With a terminal, forkpty has already attached stderr to
    // it, so redirecting it here would leave the parent nothing to read.
    if (!Redirect(outPath, STDOUT_FILENO) || (!options.terminal && !Redirect(errPath, STDERR_FILENO))) {
        ::_exit(126);
    }
    if (options.addressSpaceKiB != 0) {
        // KiB become bytes: 65536 gives 67108864. Soft and hard limit are equal, so an
        // unprivileged program cannot raise its own bound.
        const rlim_t bytes = static_cast<rlim_t>(options.addressSpaceKiB) * 1024;
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(125);
        }
    }
    // An optional, unlike the zero test above, lets 0 be a real limit, under which the first byte
    // written to a file already fails.
    if (options.fileSizeLimit) {
        // The current limits are read first so that only the soft one changes and the hard one
        // keeps its value.
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(*options.fileSizeLimit);
        // The signal the kernel sends at the limit is ignored, across exec too, so that the write fails
        // with an error instead.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
            ::_exit(125);
        }
    }
    // Root keeps after exec only the capabilities of its bounding set.
    if (options.withoutPermissionOverride && ::geteuid() == 0 &&
        (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
        ::_exit(125);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace

// The strings are taken by value because execv wants mutable char pointers. There must be at least
// one, the program's path, as execv does not search PATH.
ProcessResult RunProgram(std::vector<std::string> argvStrings, const ProcessOptions& options) {
    const TempDir capture;
    const std::string outPath = options.stdoutPath.empty() ? capture.File("stdout") : options.stdoutPath;
    const std::string errPath = capture.File("stderr");
    // These pointers refer to the buffers of argvStrings, which must stay unchanged until the
    // exec. They are gathered before the fork so that the child need not allocate.
    std::vector<char*> argv;
    for (std::string& arg : argvStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    ProcessResult result;
    // Stays -1 unless forkpty opens a terminal; the parent's later steps test it to know where
    // stderr went.
    int terminal = -1;
    pid_t pid = 0;
    if (options.terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = options.columns;
        pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    } else {
        pid = ::fork();
    }
    if (pid < 0) {
        throw std::runtime_error("cannot start " + argvStrings[0]);
    }
    // Exec never returns, so the child cannot fall through into the parent's code or run the
    // destructor of capture.
    if (pid == 0) {
        Exec(argv, outPath, errPath, options);
    }
    if (terminal >= 0) {
        // Read as the program writes, so that it never waits on a full terminal; EIO once it has gone.
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            // A terminal by default turns "\n" into "\r\n", so text collected here can differ from
            // the same text collected through a file.
            result.err.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(terminal);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the resource usage of this one child; a wait interrupted by a signal is started
    // again.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    if (options.stdoutPath.empty()) {
        result.out = ReadText(outPath);
    }
    if (terminal < 0) {
        result.err = ReadText(errPath);
    }
    return result;
}

ProcessResult RunKestrelCli(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::vector<std::string> argv{KESTREL_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(std::move(argv), options);
}

ProcessResult RunKestrelCli(const std::vector<std::string>& args, const std::string& stdoutPath,
                            std::uint64_t addressSpaceKiB, std::optional<std::uint64_t> fileSizeLimit) {
    ProcessOptions options;
    options.stdoutPath = stdoutPath;
    options.addressSpaceKiB = addressSpaceKiB;
    options.fileSizeLimit = fileSizeLimit;
    return RunKestrelCli(args, options);
}

// The drop is tried in a throwaway child because a capability removed from the bounding set cannot
// be put back, and the test process must keep its own. A failed fork counts as no.
bool PermissionsCanBeEnforced() {
    if (::geteuid() != 0) {
        return true;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kestrel::testing
