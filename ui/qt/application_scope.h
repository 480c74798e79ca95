#pragma once

#include <memory>

namespace kestrel::qt {

// Makes sure a QApplication exists while this object lives: when the process has none, creates one (which
// sees no command-line options) and destroys it afterwards, putting back the C locale it found (QApplication
// sets the locale from the environment). An existing application is left as it is.
class ApplicationScope {
  public:
    ApplicationScope();
    ~ApplicationScope();
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

    // Whether widgets can be shown: a QApplication (not a plain core application) is running.
    bool HasWidgets() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kestrel::qt
