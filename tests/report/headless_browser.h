#pragma once

#include <optional>
#include <string>

namespace kestrel::testing {

// Chromium in headless mode, as the browser tests load pages: a fresh profile for each run, nothing of its
// own fetched, no network proxy or name that resolves, a virtual time budget so that the page's scripts
// finish, and the sandbox off only when running as root (where it cannot start).
class HeadlessBrowser {
  public:
    // The browser named by KESTREL_CHROMIUM, else chromium on PATH; absent when there is none.
    static std::optional<HeadlessBrowser> Find();

    // The page's DOM after its scripts ran; empty when the browser failed. With `offline` the browser runs in
    // a network namespace of its own with no interface up, where one can be made.
    std::string DumpDom(const std::string& htmlPath, bool offline = false) const;
    // Writes a screenshot of the page's first 1400 x 1300 pixels; false when the browser failed.
    bool Screenshot(const std::string& htmlPath, const std::string& pngPath) const;

    static constexpr int kWidth = 1400;
    static constexpr int kHeight = 1300;

  private:
    explicit HeadlessBrowser(std::string path) : path_(std::move(path)) {}
    std::string Run(const std::string& action, const std::string& htmlPath, bool offline) const;

    std::string path_;
};

}  // namespace kestrel::testing
