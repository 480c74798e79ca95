#include "python/errors.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "python/arguments.h"

namespace kestrel::python {
namespace py = pybind11;

namespace {

struct ErrorClass {
    const char* name;
    const char* status;  // null for the classes without a status of their own
    const char* doc;
    PyObject* type = nullptr;
};

// The classes live as long as the interpreter: the module keeps them and they are never released.
std::array<ErrorClass, 7> g_classes{{
    {"Error", nullptr, "Base of every error Kestrel raises. status: the status name, or None."},
    {"ArgumentError", nullptr, "An argument outside the limits the dialog and kestrel-cli accept."},
    {"RangeError", "range_error", "The block cannot be read: an end of it lies outside the mapped data."},
    {"OpenError", "open_error", "The file cannot be opened as a regular file."},
    {"ReadError", "read_error", "The file cannot be read completely (or holds 4 GiB or more)."},
    {"FormatError", "format_error", "The file lacks the signature of the chosen or detected format."},
    {"TooShortError", "too_short", "Automatic detection found fewer than four bytes to look at."},
}};

// An open failure in Python's terms as well: caught as kestrel.OpenError and as the OSError subclass open()
// raises for the same path.
struct OsErrorClass {
    const char* name;
    PyObject* base;
    int number;
    const char* doc;
    PyObject* type = nullptr;
};

std::array<OsErrorClass, 2> g_osClasses{{
    {"NotFoundError", PyExc_FileNotFoundError, ENOENT,
     "The file does not exist: an OpenError and a FileNotFoundError."},
    {"FolderError", PyExc_IsADirectoryError, EISDIR,
     "The path names a folder: an OpenError and an IsADirectoryError."},
}};

// The OSError class of an open failure at path, or null when it is neither.
const OsErrorClass* OsClassFor(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return errno == ENOENT ? &g_osClasses[0] : nullptr;
    }
    return S_ISDIR(status.st_mode) ? &g_osClasses[1] : nullptr;
}

PyObject* ClassFor(const std::string& status) {
    for (const ErrorClass& error : g_classes) {
        if (error.status != nullptr && status == error.status) {
            return error.type;
        }
    }
    return status.empty() ? g_classes[1].type : g_classes[0].type;
}

void Raise(const Failure& failure) {
    const OsErrorClass* os =
        failure.status == "open_error" && !failure.path.empty() ? OsClassFor(failure.path) : nullptr;
    const py::object type =
        py::reinterpret_borrow<py::object>(os != nullptr ? os->type : ClassFor(failure.status));
    py::object error = type(FromPath(failure.message));
    if (os != nullptr) {
        // strerror and filename stay None, so that str() is the message kestrel.OpenError always gave.
        error.attr("errno") = os->number;
    }
    if (!failure.status.empty()) {
        error.attr("status") = failure.status;
    }
    error.attr("path") = failure.path.empty() ? py::object(py::none()) : py::object(FromPath(failure.path));
    PyErr_SetObject(type.ptr(), error.ptr());
}

}  // namespace

void AddErrors(py::module_& module) {
    const std::string prefix = "kestrel.";
    for (ErrorClass& error : g_classes) {
        PyObject* bases = nullptr;
        if (&error == &g_classes[0]) {
            bases = PyExc_Exception;
            Py_INCREF(bases);
        } else if (&error == &g_classes[1]) {
            bases = PyTuple_Pack(2, g_classes[0].type, PyExc_ValueError);
        } else {
            bases = g_classes[0].type;
            Py_INCREF(bases);
        }
        const std::string qualified = prefix + error.name;
        error.type = PyErr_NewExceptionWithDoc(qualified.c_str(), error.doc, bases, nullptr);
        Py_XDECREF(bases);
        if (error.type == nullptr) {
            throw py::error_already_set();
        }
        const py::handle type(error.type);
        type.attr("status") =
            error.status == nullptr ? py::object(py::none()) : py::object(py::str(error.status));
        type.attr("path") = py::none();
        module.add_object(error.name, type);
    }
    for (OsErrorClass& error : g_osClasses) {
        PyObject* bases = PyTuple_Pack(2, g_classes[3].type, error.base);
        const std::string qualified = prefix + error.name;
        error.type = PyErr_NewExceptionWithDoc(qualified.c_str(), error.doc, bases, nullptr);
        Py_XDECREF(bases);
        if (error.type == nullptr) {
            throw py::error_already_set();
        }
        module.add_object(error.name, py::handle(error.type));
    }
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const Failure& failure) {
            Raise(failure);
        }
    });
}

void ThrowArgumentError(std::string message) {
    throw Failure{"", std::move(message), ""};
}

}  // namespace kestrel::python
