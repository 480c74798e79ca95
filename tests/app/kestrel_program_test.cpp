// kestrel run as a program: exit codes for loads that fail, and, on a virtual X display driven by xdotool,
// the open-file dialog and the main dialog as a user ends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/display_suite.h"
#include "tests/app/x_server.h"
#include "tests/sources/temp_dir.h"

namespace {

using kestrel::testing::Child;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kProgram = KESTREL_PROGRAM;

// The tests' files, removed with the folder when the program ends.
const fs::path& Scratch() {
    static const kestrel::testing::TempDir folder;
    return folder.path();
}

fs::path WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string RawBytes() {
    return std::string("RAW!") + std::string(60, '\x5A');
}

struct FailedLoad {
    const char* name;
    std::vector<std::string> options;
    const char* contents;  // null: no file at all
    std::size_t size;
};

class FailedLoadTest : public ::testing::TestWithParam<FailedLoad> {};

// None of these reaches the dialog, so no display is needed.
TEST_P(FailedLoadTest, EndsWithCode8) {
    const FailedLoad& c = GetParam();
    std::vector<std::string> arguments = {kProgram};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    if (std::string(c.name) == "Dash") {
        arguments.push_back("-");
    } else if (std::string(c.name) == "Directory") {
        fs::create_directories(Scratch() / "folder");
        arguments.push_back((Scratch() / "folder").string());
    } else {
        const fs::path path = Scratch() / c.name;
        if (c.contents != nullptr) {
            WriteFile(path, std::string(c.contents, c.size));
        }
        arguments.push_back(path.string());
    }
    Child child(arguments, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(child.Wait(), 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedLoadTest,
    ::testing::Values(FailedLoad{"Missing", {}, nullptr, 0}, FailedLoad{"Dash", {}, nullptr, 0},
                      FailedLoad{"Empty", {}, "", 0}, FailedLoad{"ThreeBytes", {}, "RAW", 3},
                      FailedLoad{"MzWithoutPe", {}, "MZ\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16},
                      FailedLoad{"Elf64",
                                 {},
                                 "\x7F"
                                 "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                                 16},
                      FailedLoad{"RawForcedAsPe", {"-p"}, "RAW!RAW!RAW!", 12},
                      FailedLoad{"Directory", {}, nullptr, 0}),
    [](const ::testing::TestParamInfo<FailedLoad>& param) { return std::string(param.param.name); });

// Without any display: a file that does not load still ends with code 8 and no text, since it is loaded
// before the window system is asked for; otherwise one line says why and the code is 3.
TEST(NoDisplay, EndsWithCode3AndOneLineOr8ForAFileThatDoesNotLoad) {
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        int code;
    };
    const fs::path loads = WriteFile(Scratch() / "loads.bin", RawBytes());
    const Row rows[] = {
        {"missing file", {(Scratch() / "missing").string()}, 8},
        {"file that loads", {loads.string()}, 3},
        {"no file named", {}, 3},
    };
    const fs::path err = Scratch() / "no-display.err";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> arguments = {kProgram};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        Child child(arguments, {"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY="}, err.string());
        EXPECT_EQ(child.Wait(), row.code);
        std::ifstream in(err);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (row.code == 8) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(text.rfind("kestrel: no display can be opened (", 0), 0u) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        }
    }
}

// A private X display with no window manager: xdotool types into whatever window the pointer is over.
class DisplayTest : public kestrel::testing::DisplaySuite {
  protected:
    Child Start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kProgram);
        // In a sanitized build: the session bus library Qt's X11 platform loads keeps one buffer to the end.
        const fs::path suppressions = WriteFile(Scratch() / "lsan.supp", "leak:libdbus-1.so\n");
        return Child(arguments, {"DISPLAY=" + display_.Name(), "QT_QPA_PLATFORM=xcb",
                                 "LSAN_OPTIONS=suppressions=" + suppressions.string()});
    }
    // Waits for a visible window of that exact title, puts the pointer and the focus on it and runs the
    // xdotool commands given; false when the window never showed.
    bool OnWindow(const std::string& title, const std::string& commands) {
        const std::string prefix = "DISPLAY=" + display_.Name() + " timeout 20 xdotool ";
        const std::string find = "search --sync " + VisibleWindow(title);
        return std::system((prefix + find +
                            " mousemove --window %1 40 40 windowfocus --sync %1 >/dev/null && " + prefix +
                            commands + " >/dev/null")
                               .c_str()) == 0;
    }

    // xdotool's search terms for a visible window of exactly that title.
    static std::string VisibleWindow(const std::string& title) {
        return "--onlyvisible --name '^" + title + "$'";
    }
    bool Visible(const std::string& title) {
        const std::string search =
            "DISPLAY=" + display_.Name() + " xdotool search " + VisibleWindow(title) + " >/dev/null";
        return std::system(search.c_str()) == 0;
    }
    // Types the path into the open-file dialog and accepts it. On a busy machine the file name's completer
    // can take the Return: while the dialog stays open, the name is typed over and accepted again.
    bool ChooseInOpenDialog(const fs::path& file) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0 && !Visible("Open")) {
                return true;
            }
            if (!OnWindow("Open", "key ctrl+a type --delay 5 '" + file.string() + "'") ||
                !OnWindow("Open", "key Return")) {
                return false;
            }
            for (auto waited = 0ms; waited < 3s && Visible("Open"); waited += 100ms) {
                std::this_thread::sleep_for(100ms);
            }
        }
        return !Visible("Open");
    }
};

// A server that resets when its last client leaves refuses the connections that arrive meanwhile, such as
// the program's own or the next xdotool call; a reset would also clear the root window's name.
TEST_F(DisplayTest, TheServerKeepsItsStateWhenItsLastClientLeaves) {
    const std::string xdotool = "DISPLAY=" + display_.Name() + " xdotool search --maxdepth 0 --name ";
    ASSERT_EQ(std::system((xdotool + "'' set_window --name kept %1").c_str()), 0);
    EXPECT_EQ(std::system((xdotool + "'^kept$' >/dev/null").c_str()), 0);
}

TEST_F(DisplayTest, CancellingTheOpenFileDialogEndsWithCode4) {
    Child child = Start({});
    EXPECT_TRUE(OnWindow("Open", "key Escape"));
    EXPECT_EQ(child.Wait(), 4);
}

TEST_F(DisplayTest, AFileChosenInTheDialogOpensTheCalculatorAndEnterEndsIt) {
    const fs::path file = WriteFile(Scratch() / "chosen.bin", RawBytes());
    Child child = Start({});
    EXPECT_TRUE(ChooseInOpenDialog(file));
    EXPECT_TRUE(OnWindow("Entropy Calculator", "key Return"));
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DisplayTest, TheModeAlsoAppliesToAChosenFile) {
    const fs::path file = WriteFile(Scratch() / "raw-as-pe.bin", RawBytes());
    Child child = Start({"-p"});
    EXPECT_TRUE(ChooseInOpenDialog(file));
    EXPECT_EQ(child.Wait(), 8);
}

TEST_F(DisplayTest, AFileOnTheCommandLineOpensTheCalculator) {
    Child child = Start({WriteFile(Scratch() / "named.bin", RawBytes()).string()});
    EXPECT_TRUE(OnWindow("Entropy Calculator", "key Return"));
    EXPECT_EQ(child.Wait(), 0);
}

// The path reaches the source whole: cut to 259 characters it would name another file or none.
TEST_F(DisplayTest, ALongPathIsOpenedWhole) {
    fs::path path = Scratch();
    while (path.string().size() < 300) {
        path /= std::string(40, 'd');
    }
    path /= "long.bin";
    ASSERT_GT(path.string().size(), 259u);
    Child child = Start({"--binary", WriteFile(path, RawBytes()).string()});
    EXPECT_TRUE(OnWindow("Entropy Calculator", "key Return"));
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
