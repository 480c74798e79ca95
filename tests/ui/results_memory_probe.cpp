// Runs Deep Analyze in the real dialog on Qt (offscreen) over a source that reports ROWS windows, with the
// process's address space limited during the scan to what it used before plus BUDGET_MIB. Exits 0 when the
// result list holds every row and shows the last one as it should; a list that keeps too much per row runs
// out of memory and the process fails. Prints the growth of the process's size per row.
//     results_memory_probe ROWS BUDGET_MIB
#include <QApplication>
#include <QTableView>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/entropy_file.h"
#include "tests/ui/fake_entropy_file.h"
#include "ui/deliverable.h"
#include "ui/dialog_items.h"
#include "ui/qt/modal_run.h"
#include "ui/qt/qt_platform.h"
#include "ui/resource_ids.h"
#include "ui/results_window.h"

namespace {

// Sanitizers reserve terabytes of shadow memory, which no address-space limit leaves room for.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
constexpr int kSkipped = 77;

long VirtualSizeKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::strtol(line.c_str() + 7, nullptr, 10);
        }
    }
    return -1;
}

// A source whose scan reports one window per offset, without keeping them, under the address-space limit: the
// rows the list takes in are all that grows. The limit is lifted before the results window is painted, since
// Qt's painting starts threads whose stacks no small limit leaves room for.
class ManyReportsFile : public kestrel::testing::FakeEntropyFile {
  public:
    void DeepAnalyze(std::uint32_t address, std::uint32_t, std::uint32_t chunkSize, std::uint32_t stepSize,
                     double, kestrel::DeepResultCallback onResult, kestrel::DeepProgressCallback) override {
        status = kestrel::kEntropyOk;
        const long before = VirtualSizeKib();
        rlimit limit = {static_cast<rlim_t>(before + budgetMib * 1024) * 1024, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            std::perror("setrlimit");
            return;
        }
        for (std::uint32_t row = 0; row < rows; ++row) {
            onResult(address + row * stepSize, chunkSize, 7.5);
        }
        grownKib = VirtualSizeKib() - before;
        limit.rlim_cur = RLIM_INFINITY;
        setrlimit(RLIMIT_AS, &limit);
        completed = true;
    }
    std::uint32_t rows = 0;
    long budgetMib = 0;
    long grownKib = 0;
    bool completed = false;
};

ManyReportsFile g_source;
int g_exit = 1;

void Probe(kestrel::DialogHandle dialog) {
    kestrel::qt::QtPlatform& platform = *kestrel::qt::QtPlatform::Instance();
    kestrel::SetDlgItemText(dialog, kestrel::kAddressEdit, L"0");
    kestrel::SetDlgItemText(dialog, kestrel::kLengthEdit, L"3100000");
    kestrel::SetDlgItemText(dialog, kestrel::kChunkEdit, L"10");
    kestrel::SetDlgItemText(dialog, kestrel::kStepEdit, L"1");
    kestrel::SetDlgItemText(dialog, kestrel::kMaxEntropyEdit, L"1");
    platform.SendMessage(dialog, kestrel::kMsgCommand, kestrel::MakeCommand(kestrel::kDeepAnalyzeButton, 0),
                         0);
    const kestrel::WindowHandle list = kestrel::ResultList();
    auto* view = qobject_cast<QTableView*>(platform.Widget(list));
    const int shown = view == nullptr ? -1 : view->model()->rowCount();
    const int last = static_cast<int>(g_source.rows) - 1;
    const std::wstring number = platform.GetItemText(list, last, 0);
    const std::wstring address = platform.GetItemText(list, last, 1);
    std::printf("rows %d, %.1f bytes of address space per row\n", shown,
                static_cast<double>(g_source.grownKib) * 1024.0 / static_cast<double>(g_source.rows));
    if (g_source.completed && shown == static_cast<int>(g_source.rows) &&
        number == std::to_wstring(g_source.rows) &&
        kestrel::ResultAddressAt(last) == static_cast<std::uint32_t>(last) && address.size() == 8) {
        g_exit = 0;
    }
    platform.SendMessage(dialog, kestrel::kMsgClose, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: results_memory_probe ROWS BUDGET_MIB\n");
        return 2;
    }
    if (kSanitized) {
        std::printf("skipped: an address-space limit does not work with sanitizers\n");
        return kSkipped;
    }
    g_source.rows = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    g_source.budgetMib = std::strtol(argv[2], nullptr, 10);
    QApplication application(argc, argv);
    kestrel::g_entropyFile = &g_source;
    kestrel::qt::SetDialogRunningHook(Probe);
    kestrel::qt::RunMainDialog();
    kestrel::g_entropyFile = nullptr;
    return g_exit;
}
