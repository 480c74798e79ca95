/*
 * Gives UI tests a real main dialog that runs on an in-memory platform and reads a scripted
 * source. SetUp installs the source in the global g_entropyFile but opens nothing, so a test can
 * fill in sections or hooks first and then call Open. From then on the helpers act on the dialog
 * by control id and read back what the platform holds.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/entropy_file.h"
#include "tests/ui/fake_entropy_file.h"
#include "ui/deliverable.h"
#include "ui/dialog_items.h"
#include "ui/main_dialog.h"
#include "ui/main_dialog_template.h"
#include "ui/memory/memory_platform.h"
#include "ui/resource_ids.h"

namespace kestrel::testing {

// The main dialog on the in-memory platform over a fake source.
class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_entropyFile = &source;
        SetDeliverableHooks({});
    }
    // The dialog goes first, while its source is still installed. g_entropyFile and the hooks are
    // process-wide, so leaving them set would carry one test's state into the next.
    void TearDown() override {
        platform.DestroyWindow(dialog);
        g_entropyFile = nullptr;
        SetDeliverableHooks({});
    }

    void Open() { dialog = platform.CreateDialog(MainDialogTemplate(), MainDialogProc); }
    WindowHandle Item(int id) { return platform.GetDlgItem(dialog, id); }
    std::wstring Text(int id) { return platform.Text(dialog, id); }
    void SetText(int id, const std::wstring& text) { SetDlgItemText(dialog, id, text); }
    void SetBlock(const wchar_t* address, const wchar_t* length, const wchar_t* chunk = L"10",
                  const wchar_t* step = L"1") {
        SetText(kAddressEdit, address);
        SetText(kLengthEdit, length);
        SetText(kChunkEdit, chunk);
        SetText(kStepEdit, step);
    }
    MemoryPlatform::Window& Window(WindowHandle handle) { return platform.Get(handle); }
    // Dereferences the lookup, so the id must name a trackbar.
    const TrackbarState& Trackbar(int id) { return *platform.TrackbarOf(Item(id)); }
    std::vector<std::wstring> ErrorTexts() const {
        std::vector<std::wstring> texts;
        for (const auto& box : platform.errorBoxes) {
            texts.push_back(box.text);
        }
        return texts;
    }

    MemoryPlatform platform;
    FakeEntropyFile source;
    DialogHandle dialog = kNoWindow;
};

// Names the cases of a parameterised test by their field "name".
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
        return param.param.name;
    }
};

}  // namespace kestrel::testing
