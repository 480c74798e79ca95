#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

namespace kestrel::python {

// A map record as Python holds it (kestrel.Record): the JSON text kestrel-cli prints for the file, kept as it
// is, and read into Python objects only when a field is first asked for, so that handing a record over from
// the threads that build it costs the interpreter lock no more than the object itself.
class Record {
  public:
    // path: the path as given, in the file system's encoding; text: the record's JSON line.
    Record(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}

    const std::string& path() const { return path_; }
    const std::string& text() const { return text_; }

    // The fields, read on first use: every JSON object a kestrel.Fields (a read-only dict whose keys are also
    // attributes), "path" the path given as os.fsdecode spells it. Needs the interpreter lock.
    const pybind11::object& Fields();

    // The same fields as plain dicts and lists, a new copy at each call: the record as a dict.
    pybind11::dict ToDict() const;

    // "path" and "status" without reading the rest, for the loops that look at nothing else; null for any
    // other name, or once the fields are read.
    pybind11::object Head(const pybind11::handle& name) const;

  private:
    std::string path_;
    std::string text_;
    pybind11::object fields_;
};

// Adds kestrel.Record and kestrel.Fields to the module.
void AddRecords(pybind11::module_& module);

// The record as a Python object.
pybind11::object RecordObject(std::string path, std::string text);

}  // namespace kestrel::python
