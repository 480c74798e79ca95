/*
 * Spawns a program with a merged environment, polls for its exit and collects its status. The
 * shared state is pid_: it is positive while a child still has to be collected and -1 after a
 * failed spawn, a finished Wait or a Kill, which leaves later calls with nothing to do.
 */
#pragma once

// A child process for the end-to-end tests of the GUI programs.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves declaring this variable to the program.
extern char** environ;

namespace kestrel::testing {

// A child process started with extra environment variables, its standard error written to errPath when one
// is given.
class Child {
  public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::string& errPath = "") {
        // Given variables replace inherited ones of the same name: with "DISPLAY=" given, an
        // inherited "DISPLAY=:0" is dropped and the child sees an empty value.
        std::vector<std::string> variables = environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string entry = *variable;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& extra : environment) {
                replaced = replaced || extra.substr(0, extra.find('=')) == name;
            }
            if (!replaced) {
                variables.push_back(entry);
            }
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        // The pointers borrow from variables, which must not change from here until the spawn.
        std::vector<char*> envp;
        for (const std::string& variable : variables) {
            envp.push_back(const_cast<char*>(variable.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errPath.empty()) {
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        }
        // After a failed spawn Wait returns nothing at once, just as it does for a timeout.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Kill(); }
    // A copy would kill and collect the same pid twice.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The exit code, or nothing when it did not end in time (it is then killed).
    std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A child ended by a signal gives -1, which stays distinct from the empty result
                // of a timeout.
                return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(-1);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Kill();
        return std::nullopt;
    }
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Collects the killed child so that no zombie remains.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

}  // namespace kestrel::testing
