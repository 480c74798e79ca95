// The window model's rules, held against every platform: the in-memory one the UI logic is tested on and the
// Qt one the programs run on (offscreen). A platform that behaved otherwise would let a UI test pass for a
// behaviour the program does not have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ui/main_dialog_template.h"
#include "ui/memory/memory_platform.h"
#include "ui/window_table.h"

#ifdef KESTREL_CONTRACT_WITH_QT
#include <QApplication>
#include <QCoreApplication>

#include "ui/qt/qt_platform.h"
#endif

namespace kestrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int kEditId = 10;
constexpr int kButtonId = 11;
constexpr int kListId = 12;
constexpr int kTrackbarId = 13;
// One above kMsgApp, so tests have both a message that ContractDialogProc handles and one, kMsgApp
// itself, that it leaves alone.
constexpr auto kProbe = static_cast<Message>(kMsgApp + 1);

// The order matters: the destroy test expects the controls to go in exactly this sequence. The
// static has kNoControlId, which lets a test check that owned windows are not found under that id.
constexpr ControlTemplate kControls[] = {
    {kNoControlId, ControlClass::kStatic, L"static", L"Label", 2, 2, 30, 8, kStyleTextLeft},
    {kEditId, ControlClass::kEdit, L"edit", nullptr, 40, 2, 40, 12, kStyleTabStop},
    {kButtonId, ControlClass::kButton, L"button", L"Go", 90, 2, 40, 14, kStylePushButton | kStyleTabStop},
    {kListId, ControlClass::kListView, L"SysListView32", nullptr, 2, 20, 120, 40, kStyleReport},
    {kTrackbarId, ControlClass::kTrackbar, L"msctls_trackbar32", nullptr, 2, 64, 60, 12, kStyleHorizontal},
};
constexpr DialogTemplate kTemplate = {0,        0, 140, 80, L"Contract", L"Ms Shell Dlg 2", 8, kDialogCaption,
                                      kControls};

// What the procedures saw, in order. Procedures get no context, so the record is process-wide.
std::vector<std::string> g_log;
// Entries stay after a window is destroyed, so a failure message can still name it.
std::map<WindowHandle, std::string> g_names;
// InnerProc and OuterProc call through these without a check, so a test stores what SubclassWindow
// returned before it sends a message.
WindowProc g_innerPrevious = nullptr;
WindowProc g_outerPrevious = nullptr;
// Kept per window because one test puts DestroyLogger on many windows, each with its own previous
// procedure.
std::map<WindowHandle, WindowProc> g_loggerPrevious;
bool g_dialogHandlesClose = true;
bool g_destroyItselfOnDestroy = false;
WindowHandle g_editSeenDuringDialogDestroy = kNoWindow;

std::string NameOf(WindowHandle window) {
    const auto found = g_names.find(window);
    return found == g_names.end() ? "?" : found->second;
}

// True means handled, which SendMessage reports as 1, and false gives 0. The log entries let the
// tests check the order of events as well as the answers.
bool ContractDialogProc(DialogHandle dialog, Message message, WParam, LParam) {
    switch (static_cast<std::uint32_t>(message)) {
        case kMsgInitDialog:
            g_log.push_back("init");
            return true;
        case kMsgDestroy:
            g_log.push_back("destroy dialog");
            // Looked up in the middle of the destroy, because afterwards the lookup finds nothing
            // either way.
            g_editSeenDuringDialogDestroy = CurrentPlatform().GetDlgItem(dialog, kEditId);
            return true;
        case kMsgClose:
            g_log.push_back("close dialog");
            return g_dialogHandlesClose;
        case kProbe:
            g_log.push_back("probe dialog");
            return true;
        default:
            return false;
    }
}

// Serves the windows made by ToolWindow. It answers creation, destruction and the probe itself and
// leaves the rest, kMsgClose included, to DefWindowProc, which is what turns a close into a
// destroy.
LResult ToolWindowProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    Platform& platform = CurrentPlatform();
    if (message == kMsgCreate) {
        // The name comes from the creation parameter, since ToolWindow can enter the handle in
        // g_names only after creation has returned.
        g_log.push_back("create " + std::string(static_cast<const char*>(reinterpret_cast<void*>(lParam))));
        return 0;
    }
    if (message == kMsgDestroy) {
        g_log.push_back("destroy " + NameOf(window));
        if (g_destroyItselfOnDestroy) {
            // The nested destroy must not send a second kMsgDestroy, or this branch would recurse.
            // The probe after it shows that the window still answers, so the log reads "destroy
            // tool", "probe tool".
            platform.DestroyWindow(window);
            platform.SendMessage(window, kProbe, 0, 0);
        }
        return 0;
    }
    if (message == kProbe) {
        g_log.push_back("probe " + NameOf(window));
        // Differs from the 0 of an unhandled message, so a test can tell that this procedure
        // answered.
        return 7;
    }
    return platform.DefWindowProc(window, message, wParam, lParam);
}

// Logs every message it gets, so if a second registration replaced the first class, "other class"
// would turn up in the log as soon as a window was created.
LResult OtherToolWindowProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    g_log.push_back("other class");
    return CurrentPlatform().DefWindowProc(window, message, wParam, lParam);
}

// With wParam 1 it answers 5 and ends the chain; with any other value it logs and passes the probe
// on, so one test can check both paths.
LResult InnerProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    if (message == kProbe) {
        g_log.push_back("inner");
        if (wParam == 1) {
            return 5;
        }
    }
    return g_innerPrevious(window, message, wParam, lParam);
}

LResult OuterProc(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    if (message == kProbe) {
        g_log.push_back("outer");
    }
    return g_outerPrevious(window, message, wParam, lParam);
}

// Logs a window's kMsgDestroy and passes everything on.
LResult DestroyLogger(WindowHandle window, Message message, WParam wParam, LParam lParam) {
    if (message == kMsgDestroy) {
        g_log.push_back("destroy " + NameOf(window));
    }
    // The entry must last as long as the window. SetUp clears the map only after the previous
    // test's platform is gone, and LogDestroyOf fills it.
    return g_loggerPrevious.at(window)(window, message, wParam, lParam);
}

struct PlatformCase {
    const char* name;
    // A function rather than a ready object: cases are listed during static initialization, while
    // a Qt platform needs the QApplication that exists only once the environment is set up.
    std::unique_ptr<WindowTable> (*make)();
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const PlatformCase& platformCase, std::ostream* out) {
    *out << platformCase.name;
}
struct CaseName {
    std::string operator()(const ::testing::TestParamInfo<PlatformCase>& param) const {
        return param.param.name;
    }
};

// Gives each test a fresh platform with one dialog built from kTemplate, and names the dialog and
// its controls so the log can be read. The globals are reset first, because creating the dialog
// already writes to them.
class PlatformContract : public ::testing::TestWithParam<PlatformCase> {
  protected:
    void SetUp() override {
        g_log.clear();
        g_names.clear();
        g_loggerPrevious.clear();
        g_dialogHandlesClose = true;
        g_destroyItselfOnDestroy = false;
        g_editSeenDuringDialogDestroy = kNoWindow;
        platform_ = GetParam().make();
        // Logs "init" before the test body starts. Tests that compare the whole log either expect
        // that entry first or clear the log.
        dialog = platform_->CreateDialog(kTemplate, ContractDialogProc);
        Name(dialog, "dialog");
        Name(Item(kNoControlId), "static");
        Name(Item(kEditId), "edit");
        Name(Item(kButtonId), "button");
        Name(Item(kListId), "list");
        Name(Item(kTrackbarId), "trackbar");
    }
    void TearDown() override {
        // Some tests have already destroyed the dialog; this then relies on the rule that
        // destroying a dead handle does nothing.
        platform_->DestroyWindow(dialog);
        // Runs the queued widget deletions while the platform object still exists.
        Settle();
        platform_.reset();
    }

    WindowTable& Table() { return *platform_; }
    WindowHandle Item(int id) { return platform_->GetDlgItem(dialog, id); }
    static void Name(WindowHandle window, const std::string& name) { g_names[window] = name; }
    // Puts the logger over the window's current procedure, so the window otherwise behaves as
    // before.
    void LogDestroyOf(WindowHandle window) {
        g_loggerPrevious[window] = platform_->SubclassWindow(window, DestroyLogger);
    }
    WindowHandle ToolWindow(const char* name, WindowHandle owner, const wchar_t* className = L"contract") {
        // Runs on each call, which is harmless because a name that is already registered keeps its
        // first class.
        platform_->RegisterClass({className, ToolWindowProc, nullptr, true});
        ToolWindowParams params;
        params.className = className;
        params.title = L"tool";
        params.owner = owner;
        params.outer = {10, 10, 110, 60};
        // The parameter type is not const, but ToolWindowProc only reads the string.
        params.createParam = const_cast<char*>(name);
        const WindowHandle window = platform_->CreateToolWindow(params);
        Name(window, name);
        return window;
    }
    // Lets a platform finish what it does after the event at hand (Qt deletes its widgets then).
    static void Settle() {
#ifdef KESTREL_CONTRACT_WITH_QT
        // The tests run no event loop here, so deferred deletions would stay queued unless they
        // are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#endif
    }

    DialogHandle dialog = kNoWindow;

  private:
    std::unique_ptr<WindowTable> platform_;
};

TEST_P(PlatformContract, ADialogsControlsAreFoundByIdAndKnowTheirDialog) {
    EXPECT_THAT(g_log, ElementsAre("init")) << "kMsgInitDialog once, with the controls there";
    EXPECT_NE(dialog, kNoWindow);
    std::vector<WindowHandle> handles = {dialog};
    for (const ControlTemplate& control : kControls) {
        const WindowHandle handle = Item(control.id);
        ASSERT_NE(handle, kNoWindow) << control.id;
        EXPECT_EQ(Table().GetParent(handle), dialog);
        handles.push_back(handle);
    }
    std::sort(handles.begin(), handles.end());
    // After sorting, equal handles would be neighbours, and unique returns the end only when it
    // found none.
    EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end()) << "every handle is its own";
    EXPECT_EQ(Item(99), kNoWindow);
    EXPECT_EQ(Table().GetDlgItem(kNoWindow, kEditId), kNoWindow);
    EXPECT_EQ(Table().GetParent(dialog), kNoWindow);
    EXPECT_EQ(Table().KindOf(Item(kListId)), WindowKind::kList);

    // Windows the dialog owns are not among its controls, whatever their id.
    const WindowHandle tool = ToolWindow("tool", dialog);
    const WindowHandle tip = Table().CreateTooltip(dialog, TooltipKind::kHover);
    EXPECT_EQ(Table().GetParent(tool), dialog);
    EXPECT_EQ(Table().GetParent(tip), dialog);
    EXPECT_EQ(NameOf(Item(kNoControlId)), "static");
    // While the static exists it could hide a wrong match. With it gone, a platform that counted
    // owned windows as controls would return the tool window or the tooltip here.
    Table().DestroyWindow(Item(kNoControlId));
    EXPECT_EQ(Item(kNoControlId), kNoWindow) << "the tool window and the tooltip have no control id either";
}

TEST_P(PlatformContract, ToolWindowsComeFromTheirClassAndHearOfTheirCreation) {
    const WindowHandle tool = ToolWindow("first", dialog);
    ASSERT_NE(tool, kNoWindow);
    EXPECT_THAT(g_log, ElementsAre("init", "create first"))
        << "kMsgCreate with the parameter, before returning";
    // A name registered again keeps its first class.
    Table().RegisterClass({L"contract", OtherToolWindowProc, nullptr, true});
    const WindowHandle again = ToolWindow("second", dialog);
    // 7 comes from ToolWindowProc; the class registered second would have passed the probe to
    // DefWindowProc.
    EXPECT_EQ(Table().SendMessage(again, kProbe, 0, 0), 7);
    EXPECT_THAT(g_log, ElementsAre("init", "create first", "create second", "probe second"));

    ToolWindowParams unknown;
    unknown.className = L"never registered";
    unknown.owner = dialog;
    EXPECT_EQ(Table().CreateToolWindow(unknown), kNoWindow);
    // Still init, two creates and one probe: the refused creation reached no procedure.
    EXPECT_EQ(g_log.size(), 4u);
}

TEST_P(PlatformContract, SubclassesChainToThePreviousProcedure) {
    const WindowHandle edit = Item(kEditId);
    // InnerProc goes on first and OuterProc over it, so a message meets OuterProc, then InnerProc,
    // then the edit's own procedure.
    g_innerPrevious = Table().SubclassWindow(edit, InnerProc);
    ASSERT_NE(g_innerPrevious, nullptr) << "a control has a procedure of its own";
    g_outerPrevious = Table().SubclassWindow(edit, OuterProc);
    EXPECT_EQ(g_outerPrevious, &InnerProc);
    g_log.clear();
    // OuterProc logs and passes on, then InnerProc logs and returns 5 because wParam is 1. The
    // next probe has wParam 0 and runs through to the edit, hence 0.
    EXPECT_EQ(Table().SendMessage(edit, kProbe, 1, 0), 5) << "the answer comes back through the chain";
    EXPECT_EQ(Table().SendMessage(edit, kProbe, 0, 0), 0) << "passed on to the control's own procedure";
    EXPECT_THAT(g_log, ElementsAre("outer", "inner", "outer", "inner"));

    EXPECT_EQ(Table().SubclassWindow(dialog, OuterProc), nullptr) << "a dialog cannot be subclassed";
    g_log.clear();
    EXPECT_EQ(Table().SendMessage(dialog, kProbe, 0, 0), 1) << "a handled message answers 1";
    EXPECT_EQ(Table().SendMessage(dialog, kMsgApp, 0, 0), 0) << "an unhandled one 0";
    EXPECT_THAT(g_log, ElementsAre("probe dialog"));
    // A handle that belongs to no window.
    EXPECT_EQ(Table().SubclassWindow(0x7FFFFFFF, OuterProc), nullptr);
    EXPECT_EQ(Table().SubclassWindow(edit, nullptr), nullptr);
    // Had the null procedure been installed, the chain would be broken; 5 shows that OuterProc and
    // InnerProc are both still in place.
    EXPECT_EQ(Table().SendMessage(edit, kProbe, 1, 0), 5) << "a refused subclass changes nothing";
}

TEST_P(PlatformContract, AnUnhandledCloseDestroysEveryWindowButADialog) {
    const WindowHandle tool = ToolWindow("tool", dialog);
    const WindowHandle edit = Item(kEditId);
    // The tool window logs its own destroy in ToolWindowProc, but the edit needs the logger.
    LogDestroyOf(edit);
    g_log.clear();
    Table().SendMessage(tool, kMsgClose, 0, 0);
    Table().SendMessage(edit, kMsgClose, 0, 0);
    EXPECT_THAT(g_log, ElementsAre("destroy tool", "destroy edit"));
    EXPECT_FALSE(Table().Exists(tool));
    EXPECT_FALSE(Table().Exists(edit));
    EXPECT_EQ(Item(kEditId), kNoWindow);

    // The procedure now returns false for kMsgClose. For other windows that leads to a destroy,
    // but here the log must hold the close alone.
    g_dialogHandlesClose = false;
    g_log.clear();
    EXPECT_EQ(Table().SendMessage(dialog, kMsgClose, 0, 0), 0);
    EXPECT_THAT(g_log, ElementsAre("close dialog"));
    EXPECT_TRUE(Table().Exists(dialog)) << "a dialog ends only through EndDialog";
    EXPECT_NE(Item(kButtonId), kNoWindow);
}

TEST_P(PlatformContract, ADialogGoesAfterWhatItOwnsAndBeforeItsControls) {
    const WindowHandle tool = ToolWindow("tool", dialog);
    const WindowHandle toolTip = Table().CreateTooltip(tool, TooltipKind::kTracking);
    const WindowHandle dialogTip = Table().CreateTooltip(dialog, TooltipKind::kHover);
    Name(toolTip, "tool's tip");
    Name(dialogTip, "dialog's tip");
    // Collected before the destroy, since controls can no longer be looked up by id afterwards.
    std::vector<WindowHandle> all = {dialog, tool, toolTip, dialogTip};
    // Only the tips and the controls get a logger; the dialog and the tool window log their
    // destroy in their own procedures.
    for (const WindowHandle window : {toolTip, dialogTip}) {
        LogDestroyOf(window);
    }
    for (const ControlTemplate& control : kControls) {
        LogDestroyOf(Item(control.id));
        all.push_back(Item(control.id));
    }
    g_log.clear();
    Table().DestroyWindow(dialog);
    // Owned windows go first, and each takes its own with it beforehand: the tool's tip precedes
    // the tool, then comes the dialog's tip. The dialog hears its destroy next, and its controls
    // follow in template order.
    EXPECT_THAT(g_log, ElementsAre("destroy tool's tip", "destroy tool", "destroy dialog's tip",
                                   "destroy dialog", "destroy static", "destroy edit", "destroy button",
                                   "destroy list", "destroy trackbar"));
    EXPECT_NE(g_editSeenDuringDialogDestroy, kNoWindow)
        << "the controls are there during the dialog's destroy";
    for (const WindowHandle window : all) {
        EXPECT_FALSE(Table().Exists(window)) << NameOf(window);
        EXPECT_EQ(Table().GetParent(window), kNoWindow) << NameOf(window);
    }
    EXPECT_EQ(Item(kEditId), kNoWindow);
    Settle();
}

TEST_P(PlatformContract, ADestroyedWindowsHandleFindsNothingAndIsNotReused) {
    const WindowHandle tool = ToolWindow("tool", dialog);
    const WindowHandle list = Item(kListId);
    Table().DestroyWindow(tool);
    Table().DestroyWindow(list);
    // Lets Qt really delete the widgets, so the old handles are tried against windows that are
    // gone and not merely waiting to go.
    Settle();
    g_log.clear();
    // A live tool window would answer 7.
    EXPECT_EQ(Table().SendMessage(tool, kProbe, 0, 0), 0);
    EXPECT_EQ(Table().SendMessage(tool, kMsgClose, 0, 0), 0);
    Table().DestroyWindow(tool);
    EXPECT_THAT(g_log, IsEmpty()) << "no procedure hears of a destroyed window again";
    EXPECT_EQ(Table().SubclassWindow(tool, OuterProc), nullptr);
    EXPECT_EQ(Table().GetParent(tool), kNoWindow);
    EXPECT_EQ(Table().GetItemCount(list), 0);
    EXPECT_EQ(Table().GetItemText(list, 0, 0), L"");
    // Has no result to check; it must simply leave a dead list alone, and RowsOf then still finds
    // nothing.
    Table().InsertColumn(list, 0, L"gone", 10);
    EXPECT_EQ(Table().RowsOf(list), nullptr);

    const WindowHandle next = ToolWindow("next", dialog);
    EXPECT_NE(next, tool);
    EXPECT_NE(next, list);
    // Growing handles are what keeps a stale one from ever meaning a newer window.
    EXPECT_GT(next, list) << "handles only grow";
}

TEST_P(PlatformContract, AWindowIsDestroyedOnceWhateverItsDestroyDoes) {
    const WindowHandle tool = ToolWindow("tool", dialog);
    // Makes ToolWindowProc destroy its window again from inside kMsgDestroy and then probe it.
    g_destroyItselfOnDestroy = true;
    g_log.clear();
    Table().DestroyWindow(tool);
    EXPECT_THAT(g_log, ElementsAre("destroy tool", "probe tool"))
        << "during its kMsgDestroy the window still takes messages; destroying it again does nothing";
    EXPECT_FALSE(Table().Exists(tool));
}

TEST_P(PlatformContract, TooltipsKeepTheirToolsTextAndTracking) {
    const WindowHandle tool = ToolWindow("tool", dialog);
    const WindowHandle tip = Table().CreateTooltip(tool, TooltipKind::kTracking);
    ASSERT_NE(tip, kNoWindow);
    EXPECT_TRUE(Table().AddTool(tip, tool, L"first"));
    EXPECT_FALSE(Table().AddTool(tip, 0x7FFFFFFF, L"no such tool"));
    EXPECT_FALSE(Table().AddTool(Item(kEditId), tool, L"not a tooltip"));
    // Replaces the text for the tip and for its registered tool alike, which is why both are
    // compared with "second" below.
    Table().SetToolText(tip, L"second");
    Table().TrackActivate(tip, true);
    // A negative coordinate must survive as it is, without being clamped or wrapped.
    Table().TrackPosition(tip, -5, 300);
    const TooltipState* state = Table().TooltipOf(tip);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->kind, TooltipKind::kTracking);
    EXPECT_EQ(state->text, L"second");
    EXPECT_THAT(state->tools, ElementsAre(std::pair<const WindowHandle, std::wstring>(tool, L"second")));
    EXPECT_TRUE(state->active);
    EXPECT_EQ(state->x, -5);
    EXPECT_EQ(state->y, 300);
    EXPECT_EQ(Table().BeginPaint(tool), 0u) << "a device context only while kMsgPaint is handled";
    Table().DestroyWindow(tool);
    EXPECT_EQ(Table().TooltipOf(tip), nullptr) << "the tip goes with its owner";
}

std::unique_ptr<WindowTable> MakeMemoryPlatform() {
    return std::make_unique<MemoryPlatform>();
}

// The memory cases are always built; the Qt ones are added only when KESTREL_CONTRACT_WITH_QT is
// defined.
INSTANTIATE_TEST_SUITE_P(Memory, PlatformContract,
                         ::testing::Values(PlatformCase{"Memory", MakeMemoryPlatform}), CaseName());

#ifdef KESTREL_CONTRACT_WITH_QT
std::unique_ptr<WindowTable> MakeQtPlatform() {
    return std::make_unique<qt::QtPlatform>();
}

INSTANTIATE_TEST_SUITE_P(Qt, PlatformContract, ::testing::Values(PlatformCase{"Qt", MakeQtPlatform}),
                         CaseName());

// One QApplication for the suite; the memory platform runs beside it unaffected.
class QtEnvironment : public ::testing::Environment {
  public:
    // Runs before the first test, so the application is there when a Qt case creates its platform.
    void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

  private:
    // QApplication keeps a reference to argc and uses argv for its whole life, so both need static
    // storage. The name is a writable array because argv takes char*.
    inline static int argc_ = 1;
    inline static char name_[] = "ui_platform_contract_tests";
    inline static char* argv_[] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

// Registered during static initialization, before the tests start. GoogleTest owns the object and
// deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
#endif

}  // namespace
}  // namespace kestrel::testing
