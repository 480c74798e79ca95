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
    std::string reason;  // a map record's "error", when the failure is a map's
};

// Adds kestrel.Error and its subclasses to the module, and the translation of a thrown Failure into them.
void AddErrors(pybind11::module_& module);

// Throws the failure for an argument outside the limits (kestrel.ArgumentError, also a ValueError).
[[noreturn]] void ThrowArgumentError(std::string message);

// Raises the exception of a map whose record failed (status "open_error" or "read_error", and its "error"),
// carrying the record as its record attribute, and throws it on as pybind11::error_already_set.
[[noreturn]] void ThrowMapFailure(const std::string& status, const std::string& error,
                                  const std::string& path, const pybind11::object& record);

}  // namespace kestrel::python
