#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace kestrel::python {

// A failure the module reports as one of its exceptions: the status names the class (as kestrel-cli's JSON
// names it: "range_error", "open_error", "read_error", "format_error", "too_short"; empty for an argument
// outside the limits), the path is set for a file that did not load.
struct Failure {
    std::string status;
    std::string message;
    std::string path;
};

// Adds kestrel.Error and its subclasses to the module, and the translation of a thrown Failure into them.
void AddErrors(pybind11::module_& module);

// Throws the failure for an argument outside the limits (kestrel.ArgumentError, also a ValueError).
[[noreturn]] void ThrowArgumentError(std::string message);

}  // namespace kestrel::python
