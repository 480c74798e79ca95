/*
 * Runs the built kestrel-cli in a child process and gathers its exit code, stdout and stderr for
 * the tests. stdout is captured in a temporary file; stderr goes to a second file or to a
 * pseudo-terminal, which the parent empties before it waits for the child.
 * PermissionsCanBeEnforced tries out beforehand, in a child of its own, a capability drop that
 * Exec relies on when run as root.
 */
#include "tests/cli/map_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

// A file that is empty or cannot be opened, as when the child ended before creating it, gives an
// empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// In the child, before exec: what it needs of its own descriptors and capabilities. Only calls that are safe
// after fork.
[[noreturn]] void Exec(std::vector<char*>& argv, const std::string& outPath, const std::string& errPath,
                       const MapRunOptions& options) {
    // Needed in terminal mode too, where forkpty has already made the terminal the child's stdout.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
        ::_exit(126);
    }
    if (!options.terminal) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) {
            ::_exit(126);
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

}  // namespace

MapRun RunMapCli(const std::vector<std::string>& args, const MapRunOptions& options) {
    const TempDir capture;
    const std::string outPath = capture.File("stdout");
    const std::string errPath = capture.File("stderr");
    std::vector<std::string> strings{KESTREL_CLI_BINARY};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Started only once strings is complete: argv points into its elements, and a later insertion
    // could move them.
    for (std::string& arg : strings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    MapRun run;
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
        throw std::runtime_error("cannot start kestrel-cli");
    }
    // Exec never returns, so the child cannot run on into the parent's code or destroy capture.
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
            run.err.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(terminal);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status and is reported as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadWhole(outPath);
    if (terminal < 0) {
        run.err = ReadWhole(errPath);
    }
    return run;
}

bool PermissionsCanBeEnforced() {
    if (::geteuid() != 0) {
        return true;
    }
    // A capability dropped from the bounding set cannot be put back, so the attempt is made in a
    // child and the test process keeps its own. If fork fails, the answer is false.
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
