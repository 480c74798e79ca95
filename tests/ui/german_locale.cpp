#include "tests/ui/german_locale.h"

#include <unistd.h>
#include <clocale>
#include <cstdlib>

#include <filesystem>
#include <string>

namespace kestrel::testing {

bool PrepareGermanLocale() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kestrel-test-locales";
    const std::filesystem::path built = folder / kGermanLocale;
    if (!std::filesystem::exists(built / "LC_NUMERIC")) {
        // Built aside and renamed into place, so that suites running side by side never read half a locale.
        const std::filesystem::path aside =
            folder / (std::string(kGermanLocale) + "." + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string command = "localedef -i de_DE -f UTF-8 '" + aside.string() + "' >/dev/null 2>&1";
        // localedef warns (and exits non-zero) about details of the definition while still writing the
        // locale.
        static_cast<void>(std::system(command.c_str()));
        std::error_code ignored;
        std::filesystem::rename(aside, built, ignored);
        std::filesystem::remove_all(aside, ignored);
    }
    if (!std::filesystem::exists(built / "LC_NUMERIC")) {
        return false;
    }
    setenv("LOCPATH", folder.c_str(), 1);
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    const bool available = std::setlocale(LC_ALL, kGermanLocale) != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    return available;
}

}  // namespace kestrel::testing
