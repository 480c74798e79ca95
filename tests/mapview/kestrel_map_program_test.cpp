// kestrel-map run as a program: without a display, and on a private X display driven by xdotool, from the
// command line and through its Open dialog, on real compilers' output.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/app/child_process.h"
#include "tests/app/display_suite.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProgram = KESTREL_MAP;

TEST(KestrelMapProgram, WithoutADisplayOneLineAndCode3) {
    const TempDir dir;
    const std::string err = dir.File("err");
    Child child({kProgram, "/usr/bin/ls"}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY="}, err);
    EXPECT_EQ(child.Wait(), 3);
    const std::string text = ReadText(err);
    EXPECT_EQ(text.rfind("kestrel-map: no display can be opened (", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(KestrelMapProgram, VersionAndUsage) {
    const TempDir dir;
    const auto run = [&](const std::string& arguments) {
        const int status = std::system(("'" + std::string(kProgram) + "' " + arguments + " >'" +
                                        dir.File("out") + "' 2>'" + dir.File("err") + "'")
                                           .c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("--version"), 0);
    EXPECT_EQ(ReadText(dir.File("out")), "kestrel-map " KESTREL_VERSION "\n");
    EXPECT_EQ(run("--frobnicate"), 2);
    EXPECT_EQ(ReadText(dir.File("err")), "kestrel-map: unknown option --frobnicate (see --help)\n");
}

class KestrelMapDisplayTest : public DisplaySuite {
  protected:
    Child Start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kProgram);
        // In a sanitized build: the session bus library Qt's X11 platform loads keeps one buffer to the end.
        const std::string suppressions = config_.File("lsan.supp");
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        return Child(arguments, {"DISPLAY=" + display_.Name(), "QT_QPA_PLATFORM=xcb",
                                 "XDG_CONFIG_HOME=" + config_.path().string(),
                                 "LSAN_OPTIONS=suppressions=" + suppressions});
    }
    std::string XdoTool() const { return "DISPLAY=" + display_.Name() + " timeout 20 xdotool "; }
    // Waits for a visible window of exactly that title, focuses it and runs the xdotool commands given.
    bool OnWindow(const std::string& title, const std::string& commands) {
        return std::system((XdoTool() + "search --sync --onlyvisible --name '^" + title +
                            "$' mousemove --window %1 200 300 windowfocus --sync %1 >/dev/null && " +
                            XdoTool() + commands + " >/dev/null")
                               .c_str()) == 0;
    }
    // The window of that title as it shows on the screen, raised above the others first.
    QImage Screenshot(const std::string& title) {
        EXPECT_TRUE(
            OnWindow(title, "search --onlyvisible --name '^" + title + "$' windowraise %1 sleep 0.3"));
        const std::string file = config_.File("shot.png");
        const std::string command = XdoTool() + "search --sync --onlyvisible --name '^" + title +
                                    "$' | head -1 | xargs -I{} env DISPLAY=" + display_.Name() +
                                    " import -window {} '" + file + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return QImage(QString::fromStdString(file));
    }
    static int CountColour(const QImage& image, QColor colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += QColor(image.pixel(x, y)) == colour ? 1 : 0;
            }
        }
        return count;
    }

    TempDir config_;
};

// Code sections lie in the lanes in the verdict's colour: the map is shown, not a message.
constexpr QColor kCode(0x3F, 0x7F, 0xC8);

TEST_F(KestrelMapDisplayTest, FilesNamedOnTheCommandLineOpenTheirMaps) {
    Child child = Start({"/usr/bin/ls", KESTREL_PE64, KESTREL_FAT});
    for (const char* title : {"ls - kestrel-map", "pe64.exe - kestrel-map", "fat.o - kestrel-map"}) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(OnWindow(title, "sleep 0.5"));
        if (std::string(title) != "fat.o - kestrel-map") {
            // The analysis of a small file is done within the half second.
            EXPECT_GT(CountColour(Screenshot(title), kCode), 200);
        }
        EXPECT_TRUE(OnWindow(title, "key ctrl+w"));
    }
    EXPECT_EQ(child.Wait(), 0) << "closing the last window ends the program";
}

TEST_F(KestrelMapDisplayTest, AFileChosenInTheOpenDialogOpensItsMap) {
    Child child = Start({});
    ASSERT_TRUE(OnWindow("kestrel-map", "key ctrl+o"));
    // The file name's completer can take a Return on a busy machine: then the name is typed over and
    // accepted.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        ASSERT_TRUE(OnWindow("Open", "key ctrl+a type --delay 5 '" KESTREL_PE64 "'"));
        EXPECT_TRUE(OnWindow("Open", "key Return"));
        opened = OnWindow("pe64.exe - kestrel-map", "sleep 0.5");
    }
    ASSERT_TRUE(opened);
    EXPECT_GT(CountColour(Screenshot("pe64.exe - kestrel-map"), kCode), 200);
    EXPECT_TRUE(OnWindow("pe64.exe - kestrel-map", "key ctrl+w"));
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace kestrel::testing
