#pragma once

// A private X server for tests that drive a real program with xdotool: Xvfb on a display number it picks
// itself, reached by a client before any test uses it.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrel::testing {

// Xvfb as the tests start it: it writes its display number and a newline to file descriptor 3 once clients
// can connect.
std::vector<std::string> XvfbCommand();

// One X server process.
class XServer {
  public:
    XServer() = default;
    ~XServer() { Stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts command with a pipe on file descriptor 3 and waits, at most limit, for the whole line that
    // names the display. False, with Problem() saying why, when the process ends or stays silent first.
    bool Launch(const std::vector<std::string>& command, std::chrono::milliseconds limit);
    // Ends the server (SIGTERM) and waits for it.
    void Stop();

    const std::string& Display() const { return display_; }  // ":N" while it runs
    const std::string& Problem() const { return problem_; }
    pid_t Pid() const { return pid_; }

  private:
    void Fail(const std::string& why, bool ended);
    void End();  // the process only; the log stays

    pid_t pid_ = -1;
    std::string display_;
    std::string problem_;
    std::string log_;  // the server's standard output and error
};

// The display a test suite shares: Xvfb started and reached by xdotool, tried a few times. Without Xvfb or
// xdotool the tests may skip, unless KESTREL_REQUIRE_DISPLAY is set to anything but "" or "0" (CI sets it);
// a server that is installed but cannot be started and reached is always a failure.
class TestDisplay {
  public:
    void Open();
    void Close() { server_.Stop(); }

    const std::string& Name() const { return server_.Display(); }  // empty when there is none
    const std::string& Problem() const { return problem_; }        // why there is none
    bool MaySkip() const { return maySkip_; }

  private:
    XServer server_;
    std::string problem_;
    bool maySkip_ = false;
};

}  // namespace kestrel::testing
