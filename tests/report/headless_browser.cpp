/*
 * Runs a headless Chromium on a local HTML file for the browser tests and hands back the DOM text
 * or a screenshot file. Find settles which executable to use; DumpDom and Screenshot each pick one
 * action flag and go through Run, which builds the whole command line and waits for it to finish.
 * The helper programs timeout and unshare are looked up on PATH and left out when absent, so a run
 * needs only the browser itself.
 */
#include "tests/report/headless_browser.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::testing {
namespace {

// An empty entry, as in "/bin::/usr/bin" or an unset PATH, leaves the bare name, which is looked
// up in the current directory. The loop bound is <= so that an empty last entry gets its turn too.
std::optional<std::string> OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return std::nullopt;
}

// A network namespace needs privileges that a user may lack; the offline run then keeps to the flags.
bool CanUnshareNetwork() {
    static const bool can = [] {
        // Finding unshare is not enough, so it is tried on a trivial command, once per process.
        const std::optional<std::string> unshare = OnPath("unshare");
        return unshare && RunProgram({*unshare, "-n", "true"}).exitCode == 0;
    }();
    return can;
}

}  // namespace

std::optional<HeadlessBrowser> HeadlessBrowser::Find() {
    const char* named = std::getenv("KESTREL_CHROMIUM");
    if (named != nullptr && *named != '\0') {
        return HeadlessBrowser(named);
    }
    if (const std::optional<std::string> found = OnPath("chromium")) {
        return HeadlessBrowser(*found);
    }
    return std::nullopt;
}

std::string HeadlessBrowser::Run(const std::string& action, const std::string& htmlPath, bool offline) const {
    const TempDir profile;
    std::vector<std::string> argv;
    if (const std::optional<std::string> timeout = OnPath("timeout")) {
        // The wrappers nest from left to right: timeout starts unshare, which starts the browser.
        // A hang thus ends after 60 seconds with a nonzero code, which reads as an empty result.
        argv = {*timeout, "60"};
    }
    if (offline && CanUnshareNetwork()) {
        argv.insert(argv.end(), {*OnPath("unshare"), "-n"});
    }
    argv.insert(
        argv.end(),
        {path_, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-extensions", "--hide-scrollbars",
         "--user-data-dir=" + profile.path().string(), "--proxy-server=http://127.0.0.1:9",
         "--host-resolver-rules=MAP * ~NOTFOUND",
         "--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight),
         "--virtual-time-budget=5000", action, "file://" + std::filesystem::absolute(htmlPath).string()});
    if (::geteuid() == 0) {
        // Inserted before the last two arguments so that the action and the page stay at the end.
        argv.insert(argv.end() - 2, "--no-sandbox");
    }
    const ProcessResult run = RunProgram(argv);
    return run.exitCode == 0 ? run.out : std::string();
}

std::string HeadlessBrowser::DumpDom(const std::string& htmlPath, bool offline) const {
    return Run("--dump-dom", htmlPath, offline);
}

bool HeadlessBrowser::Screenshot(const std::string& htmlPath, const std::string& pngPath) const {
    // The returned text is ignored because the image goes to the file, so the file alone decides
    // success.
    Run("--screenshot=" + pngPath, htmlPath, false);
    return std::filesystem::exists(pngPath) && std::filesystem::file_size(pngPath) > 0;
}

}  // namespace kestrel::testing
