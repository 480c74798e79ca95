/*
 * Turns Python values into the C++ types the module works with and refuses those outside the
 * limits. Integers go through InRange, which separates a wrong type (Python's TypeError) from a
 * wrong value (absent, reported by the caller as an ArgumentError with its own wording). Block
 * limits come from the shared frontend checks, whose optional problem text Check turns into the
 * same error.
 */
#include "python/arguments.h"

#include <cmath>
#include <limits>

#include "frontend/block_arguments.h"
#include "python/errors.h"

namespace kestrel::python {
namespace py = pybind11;

namespace {

void Check(const std::optional<std::string>& problem) {
    if (problem) {
        ThrowArgumentError(*problem);
    }
}

// The integer's value when it lies in [0, limit], else absent; a TypeError for what is no integer.
std::optional<unsigned long long> InRange(const py::handle& value, unsigned long long limit) {
    // PyNumber_Index returns a new reference, hence the steal. It refuses a float such as 4.0, and
    // its TypeError is passed on as it is.
    const auto integer = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!integer) {
        throw py::error_already_set();
    }
    // The comparison is between Python integers of unlimited size, so -1 or 2**70 comes out as
    // absent; casting first would fail with an error of its own.
    if (integer < py::int_(0) || integer > py::int_(limit)) {
        return std::nullopt;
    }
    return integer.cast<unsigned long long>();
}

}  // namespace

std::uint32_t ToU32(const py::handle& value, const char* what) {
    const auto inRange = InRange(value, std::numeric_limits<std::uint32_t>::max());
    if (!inRange) {
        ThrowArgumentError(std::string(what) + ": " + py::repr(value).cast<std::string>() +
                           " is not a number of at most 32 bits");
    }
    return static_cast<std::uint32_t>(*inRange);
}

LoadMode ToLoadMode(const std::string& mode) {
    if (mode == "auto") {
        return kLoadAuto;
    }
    if (mode == "binary") {
        return kLoadBinary;
    }
    if (mode == "pe") {
        return kLoadPe;
    }
    if (mode == "elf") {
        return kLoadElf;
    }
    ThrowArgumentError("mode: '" + mode + "' is not one of 'auto', 'binary', 'pe', 'elf'");
}

std::string ToPath(const py::object& path) {
    // os.fsencode accepts all three kinds of path and gives bytes, so names that aren't valid text
    // survive.
    std::string bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    // As Python's own open: the system would take the path to end at the first NUL.
    if (bytes.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte");
    }
    return bytes;
}

py::str FromPath(const std::string& path) {
    auto text = py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
    if (!text) {
        throw py::error_already_set();
    }
    return text;
}

void CheckMeasure(std::uint32_t length) {
    Check(CheckMeasureArguments(length));
}

void CheckBlock(std::uint32_t length, std::uint32_t chunkSize, std::uint32_t stepSize) {
    Check(CheckBlockArguments(length, chunkSize, stepSize));
}

void CheckThreshold(double threshold) {
    // Refuses NaN as well as both infinities.
    if (!std::isfinite(threshold)) {
        ThrowArgumentError("threshold: " + std::to_string(threshold) + " is not a finite number");
    }
}

unsigned ToThreadCount(const py::handle& threads) {
    const auto inRange = InRange(threads, kMaxThreadCount);
    if (!inRange) {
        ThrowArgumentError("threads: " + py::repr(threads).cast<std::string>() +
                           " is not a number from 0 to " + std::to_string(kMaxThreadCount));
    }
    return static_cast<unsigned>(*inRange);
}

}  // namespace kestrel::python
