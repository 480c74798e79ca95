/*
 * Creates Kestrel's Python exception classes and turns failures into instances of them. A Failure
 * thrown in C++ reaches Raise through the registered translator, while ThrowMapFailure calls Raise
 * directly because it also has a record to attach. Raise prefers a class that matches Python's own
 * exception for the cause and otherwise picks one by status. AddErrors must run before anything is
 * raised, since it fills the type pointers both tables start without.
 */
#include "python/errors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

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

// A failure in Python's terms as well: caught as the class of kestrel's status (parent) and as the class of
// Python's own exception for the same cause.
struct OsErrorClass {
    const char* name;
    std::size_t parent;  // in g_classes
    PyObject* base;
    int number;  // errno, for the OSError classes
    const char* doc;
    PyObject* type = nullptr;
};

// Positions in g_classes. Reordering that table means changing these, and also the literal 0 and 1
// used for Error and ArgumentError in ClassFor and AddErrors.
constexpr std::size_t kOpenError = 3;
constexpr std::size_t kReadError = 4;

// OsClassFor picks entries by literal index, so the order here is fixed: 0 not found, 1 folder, 2
// access, 3 out of memory.
std::array<OsErrorClass, 4> g_osClasses{{
    {"NotFoundError", kOpenError, PyExc_FileNotFoundError, ENOENT,
     "The file does not exist: an OpenError and a FileNotFoundError."},
    {"FolderError", kOpenError, PyExc_IsADirectoryError, EISDIR,
     "The path names a folder: an OpenError and an IsADirectoryError."},
    {"AccessError", kOpenError, PyExc_PermissionError, EACCES,
     "The file may not be read: an OpenError and a PermissionError."},
    {"OutOfMemoryError", kReadError, PyExc_MemoryError, 0,
     "The file's map ran out of memory: a ReadError and a MemoryError."},
}};

// The class in Python's terms of a failure, or null when there is none. The failure of open() says no more
// than its status, so the path is looked at again.
const OsErrorClass* OsClassFor(const Failure& failure) {
    if (failure.status == "read_error") {
        return failure.reason == "out of memory" ? &g_osClasses[3] : nullptr;
    }
    if (failure.status != "open_error" || failure.path.empty()) {
        return nullptr;
    }
    // A reason that already names a permission problem settles the class without looking at the
    // path.
    if (failure.reason == std::strerror(EACCES) || failure.reason == std::strerror(EPERM)) {
        return &g_osClasses[2];
    }
    struct stat status {};
    if (::stat(failure.path.c_str(), &status) != 0) {
        // ENOENT means nothing is there; EACCES means a folder on the way may not be searched.
        // Another cause, such as a path that runs through a regular file, stays a plain OpenError.
        return errno == ENOENT ? &g_osClasses[0] : errno == EACCES ? &g_osClasses[2] : nullptr;
    }
    if (S_ISDIR(status.st_mode)) {
        return &g_osClasses[1];
    }
    // Only a failure without a reason is probed for read permission. errno is read last because it
    // means something only after access has failed.
    if (failure.reason.empty() && ::access(failure.path.c_str(), R_OK) != 0 && errno == EACCES) {
        return &g_osClasses[2];
    }
    return nullptr;
}

// An empty status stands for an argument error and an unknown one falls back to the base class;
// "too_short" gives TooShortError.
PyObject* ClassFor(const std::string& status) {
    for (const ErrorClass& error : g_classes) {
        if (error.status != nullptr && status == error.status) {
            return error.type;
        }
    }
    return status.empty() ? g_classes[1].type : g_classes[0].type;
}

void Raise(const Failure& failure, const py::object& record) {
    const OsErrorClass* os = OsClassFor(failure);
    // Borrowed, because the table keeps its own reference to the class.
    const py::object type =
        py::reinterpret_borrow<py::object>(os != nullptr ? os->type : ClassFor(failure.status));
    py::object error = type(FromPath(failure.message));
    if (os != nullptr && os->number != 0) {
        // strerror and filename stay None, so that str() is the message kestrel.OpenError always gave.
        error.attr("errno") = os->number;
    }
    // When the status is empty the instance shows the class attribute set in AddErrors, which is
    // None for ArgumentError.
    if (!failure.status.empty()) {
        error.attr("status") = failure.status;
    }
    error.attr("path") = failure.path.empty() ? py::object(py::none()) : py::object(FromPath(failure.path));
    error.attr("record") = record;
    // This only sets Python's pending error. The caller must then return to pybind11 or throw
    // error_already_set.
    PyErr_SetObject(type.ptr(), error.ptr());
}

}  // namespace

void AddErrors(py::module_& module) {
    const std::string prefix = "kestrel.";
    for (ErrorClass& error : g_classes) {
        // Each branch ends up owning one reference to bases, by Py_INCREF or from PyTuple_Pack, so
        // the single release after the class is made fits all of them. Error comes first in the
        // table because the others derive from its type.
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
        // Class-level defaults let a handler read these attributes on any instance, even one
        // raised from Python code. The classes of the second loop inherit them.
        type.attr("path") = py::none();
        type.attr("record") = py::none();
        module.add_object(error.name, type);
    }
    // Runs after the first loop because each class here needs its parent's finished type. The
    // parent stands first among the bases, so its attributes are found before those of Python's
    // exception.
    for (OsErrorClass& error : g_osClasses) {
        PyObject* bases = PyTuple_Pack(2, g_classes[error.parent].type, error.base);
        const std::string qualified = prefix + error.name;
        error.type = PyErr_NewExceptionWithDoc(qualified.c_str(), error.doc, bases, nullptr);
        Py_XDECREF(bases);
        if (error.type == nullptr) {
            throw py::error_already_set();
        }
        module.add_object(error.name, py::handle(error.type));
    }
    // Exceptions other than Failure leave the lambda again, which is how pybind11 hands them to
    // the next translator.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const Failure& failure) {
            Raise(failure, py::none());
        }
    });
}

void ThrowArgumentError(std::string message) {
    throw Failure{"", std::move(message), "", ""};
}

void ThrowMapFailure(const std::string& status, const std::string& error, const std::string& path,
                     const py::object& record) {
    // The message reads "path: error", while the bare error is kept as the reason OsClassFor
    // compares. Raise must come first, since error_already_set takes over the pending error.
    Raise({status, path + ": " + error, path, error}, record);
    throw py::error_already_set();
}

}  // namespace kestrel::python
