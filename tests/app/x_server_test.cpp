// The private X server's start-up, against stand-in servers: shell scripts that write on file descriptor 3
// what Xvfb writes there, or fail the way it can.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/app/x_server.h"
#include "tests/sources/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrel::testing::ReadText;
using kestrel::testing::XServer;

// Xvfb writes its number and the newline in two writes, and ends when the second one fails. On a loaded
// machine the first can be read alone; the pipe must stay open until the newline has gone through too.
TEST(XServerLaunch, WaitsForTheWholeLineSoThatTheServerCanFinishWritingIt) {
    const fs::path marker =
        fs::temp_directory_path() / ("kestrel-x-server-test-" + std::to_string(getpid()) + ".marker");
    fs::remove(marker);
    XServer server;
    ASSERT_TRUE(server.Launch({"sh", "-c",
                               "trap '' PIPE; printf 7 >&3; sleep 0.2; "
                               "if printf '\\n' >&3; then echo whole; else echo cut; fi >'" +
                                   marker.string() + "'; exec sleep 30"},
                              10s))
        << server.Problem();
    EXPECT_EQ(server.Display(), ":7");
    for (auto waited = 0ms; waited < 10s && ReadText(marker).empty(); waited += 20ms) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(ReadText(marker), "whole\n");
    server.Stop();
    EXPECT_EQ(server.Display(), "");
    fs::remove(marker);
}

// A server that cannot start ends or stays silent; the reason names how and quotes what it printed.
TEST(XServerLaunch, SaysWhyThereIsNoDisplay) {
    struct Row {
        const char* name;
        const char* script;
        std::vector<std::string> saying;
    };
    const Row rows[] = {
        {"exits at once",
         "echo 'Fatal server error: no screens' >&2; exit 1",
         {"exited with code 1", "closed its display pipe", "no screens"}},
        {"dies after half the line", "printf 4 >&3; kill -9 $$", {"killed by signal 9", "after \"4\""}},
        {"names no number", "echo 'x' >&3; exec sleep 30", {"was stopped", "named its display \"x\""}},
        {"stays silent",
         "echo waiting; exec sleep 30",
         {"was stopped", "no display within 300 ms", "waiting"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XServer server;
        EXPECT_FALSE(server.Launch({"sh", "-c", row.script}, 300ms));
        EXPECT_EQ(server.Display(), "");
        for (const std::string& part : row.saying) {
            EXPECT_NE(server.Problem().find(part), std::string::npos) << server.Problem();
        }
        EXPECT_EQ(server.Pid(), -1);
    }
    XServer missing;
    EXPECT_FALSE(missing.Launch({"kestrel-no-such-x-server"}, 300ms));
    EXPECT_NE(missing.Problem().find("cannot start kestrel-no-such-x-server"), std::string::npos)
        << missing.Problem();
}

}  // namespace
