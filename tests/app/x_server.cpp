/*
 * Runs a private Xvfb server for tests and finds out which display it took. Launch starts the
 * process with a pipe on a fixed descriptor, waits for the display number to arrive there and
 * keeps it; on a bad or absent answer, Fail gathers the evidence and stops the server.
 * TestDisplay::Open repeats this a few times and accepts a server only once xdotool has reached
 * it. End stops the process but leaves its log readable, and Stop removes the log as well.
 */
#include "tests/app/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"

extern char** environ;

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;

// The server is told this number on its command line and gets the pipe at it, so both uses must
// agree.
constexpr int kDisplayFd = 3;
constexpr int kAttempts = 3;
// A server is ready in well under a second; this much allows for a loaded two-core machine.
constexpr auto kReadyLimit = 30s;

// Puts a waitpid status into words: an exit with 1 gives "exited with code 1", a SIGKILL "was
// killed by signal 9".
std::string DescribeEnd(int status) {
    if (WIFEXITED(status)) {
        return "exited with code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "ended";
}

// Any value other than the two compared here counts as yes, even "false".
bool DisplayRequired() {
    const char* value = std::getenv("KESTREL_REQUIRE_DISPLAY");
    return value != nullptr && std::string(value) != "" && std::string(value) != "0";
}

}  // namespace

std::vector<std::string> XvfbCommand() {
    // -noreset: by default the server resets when its last client leaves, and refuses the connections that
    // arrive meanwhile, such as the first xdotool run after the probe's, or the program's own.
    return {"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-noreset", "-nolisten", "tcp", "-screen",
            "0",    "1024x768x24"};
}

// Stops an earlier server first, so one object runs at most one. True means display_ is set; false
// means problem_ says why.
bool XServer::Launch(const std::vector<std::string>& command, std::chrono::milliseconds limit) {
    Stop();
    problem_.clear();
    static int launches = 0;
    // The process id keeps test programs running side by side apart, and the counter separates the
    // launches within one.
    log_ = (std::filesystem::temp_directory_path() /
            ("kestrel-x-server-" + std::to_string(getpid()) + "-" + std::to_string(++launches) + ".log"))
               .string();
    int ends[2];
    // Close-on-exec keeps the pipe's original descriptors out of the server, which inherits the
    // copy made at kDisplayFd.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        problem_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kDisplayFd);
    // Standard output must be opened before standard error is copied from it, so that both end up
    // in the log.
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end: while it is open, read would never report the end
    // of the pipe if the server died.
    close(ends[1]);
    if (spawned != 0) {
        // A failed spawn leaves the id unspecified, and End would send a signal to any positive
        // value.
        pid_ = -1;
        close(ends[0]);
        problem_ = "cannot start " + command[0] + ": " + std::strerror(spawned);
        return false;
    }

    // The server writes the number and the newline separately and dies when the second write fails, so the
    // pipe stays open until the whole line has arrived.
    std::string line;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Collects pieces until a newline arrives: "99" and then "\n" take two rounds. The time left
    // is worked out anew in each round, so interruptions do not extend the limit.
    while (line.find('\n') == std::string::npos && !ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            break;
        }
        pollfd ready = {ends[0], POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled <= 0) {
            continue;  // interrupted, or the deadline is checked above
        }
        char buffer[32];
        // Zero bytes mean the write end is closed; an interrupted read just goes round again.
        const ssize_t got = read(ends[0], buffer, sizeof(buffer));
        if (got > 0) {
            line.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            ended = true;
        }
    }
    close(ends[0]);

    const std::size_t newline = line.find('\n');
    if (newline == std::string::npos) {
        Fail(ended ? "it closed its display pipe after \"" + line + "\""
                   : "it named no display within " + std::to_string(limit.count()) + " ms",
             ended);
        return false;
    }
    const std::string number = line.substr(0, newline);
    // Only digits are accepted, because the text becomes part of DISPLAY and of the shell command
    // that probes the server.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        Fail("it named its display \"" + number + "\"", false);
        return false;
    }
    display_ = ":" + number;
    return true;
}

// Collects the exit status before End, which would discard it, and the log before Stop, which
// deletes it.
void XServer::Fail(const std::string& why, bool ended) {
    // A server that closed its pipe is on its way out: give it a moment to end by itself.
    std::string end = "was stopped";
    // Polls for up to two seconds, and only when the pipe was closed; a server that is merely
    // silent is stopped at once.
    for (auto waited = 0ms; ended && waited < 2s; waited += 10ms) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            end = DescribeEnd(status);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Waits for the process to be gone, so that its last output is in the log when it is read
    // below.
    End();
    problem_ = "the X server " + end + ": " + why + "; it printed: \"" + ReadText(log_) + "\"";
    Stop();
}

void XServer::End() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        // Once reaped, the id may be given to another process, so it must not be signalled again.
        pid_ = -1;
    }
    display_.clear();
}

void XServer::Stop() {
    End();
    if (!log_.empty()) {
        std::remove(log_.c_str());
        log_.clear();
    }
}

// Leaves either a reachable server and an empty problem_, or a problem_ that the tests report.
// Skipping is allowed only when a tool is missing and no display is required.
void TestDisplay::Open() {
    const bool installed = std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") == 0;
    if (!installed) {
        maySkip_ = !DisplayRequired();
        problem_ = maySkip_
                       ? "needs Xvfb and xdotool"
                       : "needs Xvfb and xdotool on PATH (KESTREL_REQUIRE_DISPLAY is set, so no skipping)";
        return;
    }
    // With both tools installed, a server that does not work is a test failure, not a reason to
    // skip.
    maySkip_ = false;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (!server_.Launch(XvfbCommand(), kReadyLimit)) {
            problem_ = server_.Problem();
            continue;
        }
        // A named display does not prove that clients can connect, so a real one tries.
        const ShellResult probe = Shell("DISPLAY=" + server_.Display() + " xdotool getdisplaygeometry");
        if (probe.ok) {
            problem_.clear();
            return;
        }
        // Cuts trailing blanks and newlines. For output with nothing else in it, the search gives
        // npos, and adding 1 wraps to 0, leaving an empty text.
        const std::string said = probe.output.substr(0, probe.output.find_last_not_of(" \n") + 1);
        problem_ = "xdotool cannot reach the X server on " + server_.Display() + ": \"" + said + "\"";
        server_.Stop();
    }
    // Reached only when every attempt has failed; problem_ still holds the last one's reason.
    problem_ = "no usable X server in " + std::to_string(kAttempts) + " attempts; the last: " + problem_;
}

}  // namespace kestrel::testing
