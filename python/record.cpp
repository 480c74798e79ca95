/*
 * Gives Python a lazily parsed, mapping-like view of one record's JSON text. Lookups by attribute,
 * by key and through get first try Head, which cuts the path or status out without parsing; when
 * that gives null they fall back to Fields, which parses the text once and caches the result in
 * the record. Iteration, membership and comparison with other mappings use the same cache, while
 * ToDict and pickling work from the stored strings. AddRecords has to run first, since it sets the
 * two type pointers that parsing and comparison read.
 */
#include "python/record.h"

#include <pybind11/eval.h>

#include <string>
#include <string_view>

#include "python/arguments.h"

namespace kestrel::python {
namespace py = pybind11;

namespace {

// kestrel.Fields: the dict every JSON object of a record reads as. Read-only, so that what a record's
// attributes say is always what its to_json() says.
constexpr const char* kFieldsSource = R"(
class Fields(dict):
    """One JSON object of a map record: a read-only dict whose keys are also its attributes
    (record.slices[0].regions[3].verdict); a key that is no identifier is read as fields["key"]."""

    __slots__ = ()

    def __getattr__(self, name):
        if not (name.startswith("__") and name.endswith("__")):
            try:
                return self[name]
            except KeyError:
                pass
        raise AttributeError(f"no field {name!r}")

    def __dir__(self):
        return sorted(set(dir(type(self))) | {key for key in self if key.isidentifier()})

    def _read_only(self, *args, **kwargs):
        raise TypeError("a record is read-only: its to_dict() is a copy to change")

    __setitem__ = __delitem__ = __ior__ = clear = pop = popitem = setdefault = update = _read_only

    def __reduce__(self):
        return (Fields, (list(dict.items(self)),))
)";

// Both live as long as the interpreter: the module keeps them and they are never released.
PyObject* g_fieldsType = nullptr;
PyObject* g_recordType = nullptr;

// Looked up at each call: after the first import Python answers from sys.modules, so no Python
// object has to sit in a C++ static.
py::object Loads() {
    return py::module_::import("json").attr("loads");
}

// The size test keeps out "__" to "____", whose leading and trailing underscores overlap or leave
// no name between them.
bool IsDunder(const std::string& name) {
    return name.size() > 4 && name.starts_with("__") && name.ends_with("__");
}

// record.name: the field, or AttributeError.
py::object Attribute(Record& record, const std::string& name) {
    // The test is for a null handle, not Python truth, so an empty string would still count as
    // found.
    if (py::object head = record.Head(py::str(name))) {
        return head;
    }
    // Python probes objects for special methods such as __deepcopy__; refusing those names here
    // keeps a probe from parsing the whole text.
    if (!IsDunder(name)) {
        // The result is a borrowed reference, hence reinterpret_borrow below. Null means either a
        // missing key or a failed lookup, and only PyErr_Occurred tells the two apart.
        PyObject* value = PyDict_GetItemWithError(record.Fields().ptr(), py::str(name).ptr());
        if (value != nullptr) {
            return py::reinterpret_borrow<py::object>(value);
        }
        if (PyErr_Occurred() != nullptr) {
            throw py::error_already_set();
        }
    }
    throw py::attribute_error("the record has no field '" + name + "'");
}

// Two records compare by their raw strings and need no parse, so the same JSON spaced differently
// is unequal. This test must precede the Mapping one, because AddRecords registers the record type
// as a Mapping too.
py::object Equals(Record& record, const py::object& other) {
    if (py::isinstance(other, py::handle(g_recordType))) {
        const Record& theirs = other.cast<const Record&>();
        return py::bool_(record.path() == theirs.path() && record.text() == theirs.text());
    }
    if (py::isinstance(other, py::module_::import("collections.abc").attr("Mapping"))) {
        // dict.__eq__ compares only with dicts, so another kind of mapping is turned into one
        // first.
        return record.Fields().attr("__eq__")(py::dict(other));
    }
    // NotImplemented lets Python ask the other operand and then fall back to identity, so record
    // == 3 ends as False rather than an error.
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
}

constexpr const char* kRecordDoc = R"(A map record: the record kestrel-cli map --json prints for a file.

Its fields are attributes all the way down (record.status, record.slices[0].regions[3].verdict,
record.findings[0].why), each JSON object a read-only kestrel.Fields, and it reads as a read-only mapping
too (record["path"], "curve" in record, iteration over its keys). to_dict() gives the plain dicts and lists
of the same record, to_json() kestrel-cli's line itself. Its text is read into Python objects only when a
field is first asked for. "path" is the path given, as os.fsdecode spells it.)";

}  // namespace

const py::object& Record::Fields() {
    if (!fields_) {
        py::object parsed = Loads()(py::str(text_), py::arg("object_pairs_hook") = py::handle(g_fieldsType));
        // Set past the type's own refusal: it is read-only for its users only.
        if (PyDict_SetItemString(parsed.ptr(), "path", FromPath(path_).ptr()) != 0) {
            throw py::error_already_set();
        }
        // Stored only once parsing and setting the path have both succeeded: after an exception
        // fields_ is still null and the next call starts afresh.
        fields_ = std::move(parsed);
    }
    return fields_;
}

py::dict Record::ToDict() const {
    // Parsed without the hook, so the objects are plain dicts, and apart from fields_, so changes
    // to the result never reach the record.
    py::dict plain = Loads()(py::str(text_));
    plain["path"] = FromPath(path_);
    return plain;
}

py::object Record::Head(const py::handle& name) const {
    // Null means "ask Fields", not "no such field": callers must go on to the parsed dict before
    // they report a key as missing.
    if (fields_ || !py::isinstance<py::str>(name)) {
        return {};
    }
    const std::string key = name.cast<std::string>();
    if (key == "path") {
        return FromPath(path_);
    }
    // Every record begins with its path and then its status, a word of lower-case letters and '_': the
    // first such key is the status's, as a quote inside the path is escaped.
    constexpr std::string_view kStatus = R"(","status":")";
    const std::size_t at = key == "status" ? text_.find(kStatus) : std::string::npos;
    if (at == std::string::npos) {
        return {};
    }
    // In {"path":"a.c","status":"ok"} the pattern is found at 12, the quote that closes the path;
    // its 12 characters put begin at 24 and end at 26, which gives "ok".
    const std::size_t begin = at + kStatus.size();
    const std::size_t end = text_.find('"', begin);
    return end == std::string::npos ? py::object() : py::str(text_.substr(begin, end - begin));
}

py::object RecordObject(std::string path, std::string text) {
    // The temporary is moved into a new object that Python owns. This creates a Python object, so
    // the caller must hold the interpreter lock.
    return py::cast(Record(std::move(path), std::move(text)));
}

void AddRecords(py::module_& module) {
    py::dict scope;
    // The class takes its __module__ from this name, which is how pickle finds it again as
    // kestrel.Fields.
    scope["__name__"] = "kestrel";
    scope["__builtins__"] = py::module_::import("builtins");
    py::exec(kFieldsSource, scope);
    const py::object fields = scope["Fields"];
    // The extra reference belongs to the global pointer, so the type outlives this function's
    // handles.
    g_fieldsType = fields.inc_ref().ptr();
    module.add_object("Fields", fields);

    auto type =
        py::class_<Record>(module, "Record", kRecordDoc)
            .def("to_dict", &Record::ToDict, "The record as plain dicts and lists, a new copy at each call.")
            .def(
                "to_json", [](const Record& record) { return py::str(record.text()); },
                "The record's JSON text: the line kestrel-cli map --json prints for the file, without its "
                "newline.")
            .def("__getattr__", &Attribute)
            .def("__getitem__",
                 [](Record& record, const py::object& key) -> py::object {
                     if (py::object head = record.Head(key)) {
                         return head;
                     }
                     return record.Fields()[key];
                 })
            .def("__contains__",
                 [](Record& record, const py::object& key) { return record.Fields().contains(key); })
            .def("__iter__", [](Record& record) { return py::iter(record.Fields()); })
            .def("__len__", [](Record& record) { return py::len(record.Fields()); })
            .def(
                "keys", [](Record& record) { return record.Fields().attr("keys")(); }, "The fields' names.")
            .def(
                "values", [](Record& record) { return record.Fields().attr("values")(); },
                "The fields' values.")
            .def(
                "items", [](Record& record) { return record.Fields().attr("items")(); },
                "The fields' (name, value) pairs.")
            .def(
                "get",
                [](Record& record, const py::object& key, const py::object& fallback) {
                    if (py::object head = record.Head(key)) {
                        return head;
                    }
                    return record.Fields().attr("get")(key, fallback);
                },
                py::arg("key"), py::arg("default") = py::none(), "The field named key, or default.")
            .def("__eq__", &Equals)
            .def("__dir__",
                 [](Record& record) {
                     // Asks for the type's names, not the instance's: dir(record) would come
                     // straight back into this function.
                     py::list names = py::module_::import("builtins").attr("dir")(py::handle(g_recordType));
                     for (const py::handle key : record.Fields()) {
                         names.append(key);
                     }
                     return names;
                 })
            .def("__repr__",
                 [](Record& record) {
                     const py::str status("status");
                     py::object head = record.Head(status);
                     // Head gives null once the fields are parsed, so the status then comes from
                     // the cache; before that, printing a record normally needs no parse.
                     const py::object shown = head ? head : py::object(record.Fields()[status]);
                     return "<kestrel.Record " + py::repr(FromPath(record.path())).cast<std::string>() + " " +
                            py::str(shown).cast<std::string>() + ">";
                 })
            .def(py::pickle(
                [](const Record& record) {
                    // Bytes, because a path in the file system's encoding need not be valid UTF-8.
                    // The parsed fields are left out and are read again on demand after
                    // unpickling.
                    return py::make_tuple(py::bytes(record.path()), py::bytes(record.text()));
                },
                [](const py::tuple& state) {
                    return Record(state[0].cast<std::string>(), state[1].cast<std::string>());
                }));
    g_recordType = type.inc_ref().ptr();
    // Makes isinstance(record, Mapping) true without inheritance; register adds no methods, so the
    // mapping methods are the ones defined above.
    py::module_::import("collections.abc").attr("Mapping").attr("register")(type);
}

}  // namespace kestrel::python
