// kestrel.plw as the host sees it: the module file, its descriptor, and runs through the stand-in host in a
// process that has its own QApplication, as a Qt-based host does.

#include <dlfcn.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "plugin/host/host_kernel.h"
#include "plugin/own_module.h"
#include "plugin/stand_in_host/module_runner.h"
#include "tests/plugin/host_fixture.h"
#include "tests/plugin/qt_driver/dialog_driver.h"
#include "tests/sources/shell_command.h"
#include "ui/resource_ids.h"

namespace kestrel {
namespace {

const std::string kModule = KESTREL_PLUGIN_MODULE;

// Each line of nm is read as address, type and name. That works because --defined-only leaves out
// imported symbols, whose lines have no address and would shift the fields.
TEST(PluginModule, ExportsOnlyTheDescriptorUnderItsOwnName) {
    std::istringstream symbols(testing::Shell("nm -D --defined-only '" + kModule + "'").output);
    std::set<std::string> names;
    for (std::string address, type, name; symbols >> address >> type >> name;) {
        names.insert(name);
    }
    EXPECT_EQ(names, std::set<std::string>{"PLUGIN"});
    EXPECT_NE(testing::Shell("readelf -d '" + kModule + "'").output.find("Library soname: [kestrel.plw]"),
              std::string::npos);
    EXPECT_EQ(std::filesystem::path(kModule).filename(), "kestrel.plw");
}

class LoadedModule : public testing::HostDatabaseTest {
  protected:
    void SetUp() override {
        HostDatabaseTest::SetUp();
        // RTLD_NOW makes a missing symbol fail here and not in the middle of a test; RTLD_LOCAL
        // keeps the module's symbols from serving other lookups.
        handle_ = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        descriptor_ = static_cast<const plugin_t*>(dlsym(handle_, "PLUGIN"));
        ASSERT_NE(descriptor_, nullptr);
    }
    void TearDown() override {
        // The handle is null when loading failed or when the test closed the module itself.
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        HostDatabaseTest::TearDown();
    }
    void* handle_ = nullptr;
    const plugin_t* descriptor_ = nullptr;
};

TEST_F(LoadedModule, DescriptorHoldsTheHostsValues) {
    EXPECT_EQ(descriptor_->version, 76);
    EXPECT_EQ(descriptor_->flags, 0x0008);
    EXPECT_NE(descriptor_->init, nullptr);
    // There is no term function, so a host has to check the pointer before calling it.
    EXPECT_EQ(descriptor_->term, nullptr);
    EXPECT_NE(descriptor_->run, nullptr);
    EXPECT_STREQ(descriptor_->comment, "This is entropy calculation plugin");
    ASSERT_NE(descriptor_->help, nullptr);
    EXPECT_STREQ(descriptor_->help, "");
    EXPECT_STREQ(descriptor_->wanted_name, "Entropy plugin");
    EXPECT_STREQ(descriptor_->wanted_hotkey, "F11");
}

// init is called again after each change, which shows that it reads the flags afresh and keeps no
// earlier answer.
TEST_F(LoadedModule, OfferedForFlatDatabasesOnly) {
    EXPECT_EQ(descriptor_->init(), PLUGIN_OK);
    host::SetFlat(false);
    EXPECT_EQ(descriptor_->init(), PLUGIN_SKIP);
    // Other bits of the flags byte do not count.
    inf.lflags = static_cast<std::uint8_t>(~LFLG_PC_FLAT);
    EXPECT_EQ(descriptor_->init(), PLUGIN_SKIP);
    inf.lflags = LFLG_PC_FLAT;
    EXPECT_EQ(descriptor_->init(), PLUGIN_OK);
}

TEST_F(LoadedModule, FindsItsOwnHandleByItsFileName) {
    EXPECT_EQ(OwnModuleHandle(), handle_);
    dlclose(handle_);
    // Keeps TearDown from closing the handle a second time. The lookup that follows finds nothing
    // only if the first one left no reference that holds the module in memory.
    handle_ = nullptr;
    EXPECT_EQ(OwnModuleHandle(), nullptr);
}

// The host's QApplication, gone before the process's own clean-up runs.
class HostApplication : public ::testing::Environment {
  public:
    void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

  private:
    // QApplication keeps references to argc and argv, so both are members declared ahead of
    // application_ and outlive it.
    int argc_ = 1;
    // The 19 characters and the closing zero fill the array exactly.
    char name_[20] = "plugin_module_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};
// The initializer registers the environment before main runs, and GoogleTest takes ownership of
// it. The variable exists only to make that call happen.
[[maybe_unused]] const auto* const g_hostApplication =
    ::testing::AddGlobalTestEnvironment(new HostApplication);

// A host with a main window of its own.
class PluginRunTest : public testing::HostDatabaseTest {
  protected:
    void SetUp() override {
        HostDatabaseTest::SetUp();
        host::AddSegment({0x401000, 0x401400, ".text", testing::Noise(0x400, 3)});
        hostWindow_.setWindowTitle("host");
        hostWindow_.show();
        hostWindow_.activateWindow();
        // Activation arrives as an event; without this the host window would not yet be the active
        // one that the tests expect to find again after a run.
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), &hostWindow_);
    }

    // Runs the module as the stand-in host does, with drive working the dialog; the host's output.
    std::string Run(int arg, std::function<void(QWidget*)> drive) {
        // Set up before the run, because the dialog is worked while RunPluginModule is still
        // executing. drive has to close the dialog itself, as both tests do with Exit.
        testing::WhenWindowAppears("Entropy Calculator", std::move(drive));
        std::ostringstream out;
        std::string error;
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(host::RunPluginModule(kModule, arg, out, error)) << error;
        // Activation reaches the application through its event queue.
        QApplication::processEvents();
        return out.str();
    }

    QWidget hostWindow_;
};

TEST_F(PluginRunTest, DialogStartsWithTheSelectionAndJumpsOnDoubleClicks) {
    host::SetSelection(0x401000, 0x401200);
    QWidget* owner = nullptr;
    std::wstring address, length, result, status;
    // The dialog's texts are copied out while it is open and compared after the run, when its
    // widgets can no longer be relied on.
    const std::string out = Run(1, [&](QWidget* dialog) {
        owner = dialog->parentWidget();
        address = testing::Edit(dialog, kAddressEdit)->text().toStdWString();
        length = testing::Edit(dialog, kLengthEdit)->text().toStdWString();
        result = testing::Edit(dialog, kResultEdit)->text().toStdWString();
        status = testing::StatusLine(dialog).toStdWString();
        testing::Click(testing::Button(dialog, "Draw"));
        // The block has 0x200 steps of one byte, fewer than the graph has columns, so column 10 is
        // 0x401000 + 10, or 0x40100A.
        testing::DoubleClick(testing::FindWindow("Entropy of data block"), QPoint(10, 40));
        testing::Type(testing::Edit(dialog, kMaxEntropyEdit), "1");
        testing::Click(testing::Button(dialog, "Deep Analyze (Slow!)"));
        auto* list = testing::FindWindow("Analyze results for data block")->findChild<QTableView*>();
        testing::DoubleClickRow(list, 3);
        testing::DoubleClickRow(list, -1);
        testing::Click(testing::Button(dialog, "Exit"));
    });
    EXPECT_EQ(owner, &hostWindow_);
    EXPECT_EQ(address, L"00401000");
    EXPECT_EQ(length, L"00000200");
    EXPECT_FALSE(result.empty());
    EXPECT_EQ(status, L"Loaded as IDA file");
    // Noise measures above 1 at every offset, so row 3 is offset 3.
    EXPECT_EQ(out, "jumpto 0x0040100A\njumpto 0x00401003\njumpto 0xFFFFFFFF\n");
    EXPECT_EQ(QApplication::activeWindow(), &hostWindow_);
}

TEST_F(PluginRunTest, WithArgZeroTheDialogHasNoOwnerAndTheFocusStillComesBack) {
    // Starts as the host window, so the null expected below can come only from the driver having
    // read the dialog's parent.
    QWidget* owner = &hostWindow_;
    std::wstring address;
    const std::string out = Run(0, [&](QWidget* dialog) {
        owner = dialog->parentWidget();
        address = testing::Edit(dialog, kAddressEdit)->text().toStdWString();
        testing::Click(testing::Button(dialog, "Exit"));
    });
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(address, L"");  // no selection
    EXPECT_EQ(out, "");
    EXPECT_EQ(QApplication::activeWindow(), &hostWindow_);
}

}  // namespace
}  // namespace kestrel
