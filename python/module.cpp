// The Python module kestrel: the engine's measure and the file sources' operations, each run without the
// interpreter lock, with failures raised as kestrel.Error and its subclasses.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/byte_entropy.h"
#include "core/byte_view.h"
#include "core/canvas.h"
#include "core/version.h"
#include "python/arguments.h"
#include "python/buffer_statistics.h"
#include "python/deep_run.h"
#include "python/errors.h"
#include "python/file_source.h"
#include "python/interruptible.h"
#include "python/map_files.h"
#include "python/record.h"
#include "python/write_records.h"

namespace kestrel::python {
namespace py = pybind11;

namespace {

// A contiguous view of any object with the buffer protocol, held (and so kept from resizing) while it lives.
// flags: PyBUF_ANY_CONTIGUOUS, or PyBUF_C_CONTIGUOUS where the bytes' order matters.
class BufferBytes {
  public:
    // A failed request throws from the constructor, so the destructor does not run and no view is
    // released that was never obtained. The Python exception PyObject_GetBuffer set goes to the
    // caller unchanged.
    explicit BufferBytes(const py::handle& object, int flags = PyBUF_ANY_CONTIGUOUS) {
        if (PyObject_GetBuffer(object.ptr(), &view_, flags) != 0) {
            throw py::error_already_set();
        }
    }
    // PyBuffer_Release touches Python objects, so a BufferBytes must be destroyed with the
    // interpreter lock held. Callers that release the lock do so in a scope that ends before this
    // object's.
    ~BufferBytes() { PyBuffer_Release(&view_); }
    // A copy would release the same view twice.
    BufferBytes(const BufferBytes&) = delete;
    BufferBytes& operator=(const BufferBytes&) = delete;

    // The view's len counts bytes, not items: an array of ten 8-byte numbers gives 80. The result
    // points into the exporter's memory and is valid only while this object lives.
    ByteView bytes() const {
        return ByteView(static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len));
    }

  private:
    Py_buffer view_{};
};

// Measures the caller's memory in place, without copying it. The size is checked while the
// interpreter lock is still held, and only the measuring itself runs without it.
double Entropy(const py::buffer& data) {
    const BufferBytes buffer(data);
    const ByteView bytes = buffer.bytes();
    // The measure counts in 32 bits, as every block the sources hand it is below 4 GiB.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        // 4294967295 bytes still pass; 4294967296 are refused, since that count no longer fits 32
        // bits.
        ThrowArgumentError("data: " + std::to_string(bytes.size()) +
                           " bytes; the measure takes less than 4 GiB");
    }
    // Declared after buffer, so it is destroyed first: the interpreter lock is back before the
    // view is released. Swapping the two declarations would release the view without the lock.
    const py::gil_scoped_release unlocked;
    return ByteEntropy(bytes);
}

// Python's own reading of JSON text, so that every value is the one a script reading kestrel-cli's output
// gets.
py::dict FromJson(const std::string& text) {
    // Building the str decodes text as UTF-8, so the text handed in must be valid UTF-8. The
    // caller must hold the interpreter lock.
    return py::module_::import("json").attr("loads")(py::str(text));
}

// Work on fewer bytes than this is done before a signal could be looked for: it runs on the calling thread.
constexpr std::size_t kWatchedBytes = std::size_t{1} << 20;

// Whether the map of the file at path may outlast a poll for signals: a regular file of kWatchedBytes or
// more, or what is read to its end to be mapped (a pipe, a file whose file system does not know its size).
bool MayTakeLong(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;  // an open error, at once
    }
    // A regular file of 1048575 bytes is not watched and one of 1048576 is. A size of 0 may mean
    // an unknown size, so an empty regular file is watched too, which costs it only a thread.
    return !S_ISREG(info.st_mode) || info.st_size == 0 ||
           static_cast<std::uintmax_t>(info.st_size) >= kWatchedBytes;
}

// What map() and statistics() read: a path (str or os.PathLike), an object with the buffer protocol (bytes,
// bytearray, memoryview, numpy arrays) or a binary file object (whose read() gives bytes).
bool IsPath(const py::handle& source) {
    // bytes are deliberately no path here: map(b"/bin/ls") maps those seven bytes. Functions that
    // do take bytes as a path test for them separately, as MapMany and Walk do.
    return py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__");
}

// A binary file object's bytes, read to its end, and the name its record gives it.
std::pair<py::bytes, std::string> ReadFileObject(const py::handle& file) {
    // Reads from the object's current position, so a file already read in part gives only the
    // rest. The object is not closed; that stays with whoever opened it.
    const py::object data = file.attr("read")();
    // A file opened in text mode gives str here. It is refused rather than encoded, because
    // decoding may already have changed the bytes.
    if (!py::isinstance<py::bytes>(data)) {
        throw py::type_error("the file object's read() gave " +
                             py::str(py::type::of(data).attr("__name__")).cast<std::string>() +
                             ", not bytes: open the file in binary mode (\"rb\")");
    }
    // Stays the name when the object has none, or one that is neither str nor bytes, such as the
    // integer a file opened from a descriptor carries.
    std::string name = "<file>";
    if (py::hasattr(file, "name")) {
        const py::object given = file.attr("name");
        if (py::isinstance<py::str>(given) || py::isinstance<py::bytes>(given)) {
            name = ToPath(given);
        }
    }
    return {py::reinterpret_borrow<py::bytes>(data), name};
}

// Being noreturn, it lets Statistics and Map call it as the last step of a branch without a return
// after it. function is the Python name shown in the message.
[[noreturn]] void ThrowSourceType(const py::handle& source, const char* function) {
    throw py::type_error(
        std::string(function) +
        "() takes a path (str or os.PathLike), bytes-like data or a binary file object, not " +
        py::str(py::type::of(source).attr("__name__")).cast<std::string>());
}

// The file at path opened by Python, its failure raised as the module's: an OpenError that is also the
// OSError Python raised (NotFoundError, FolderError, AccessError) where there is one.
py::object OpenForReading(const py::object& path) {
    // Converted before the open, so that an argument that is no path raises its own error, and the
    // failure below has the path's bytes at hand.
    const std::string bytesPath = ToPath(path);
    try {
        // Taken from builtins, since this module's own open gives a File and not a Python file
        // object.
        return py::module_::import("builtins").attr("open")(path, "rb");
    } catch (py::error_already_set& error) {
        // Only an OSError with an errno can be given a system reason. Everything else, such as a
        // ValueError or a KeyboardInterrupt during the open, goes on as Python raised it.
        if (!error.matches(PyExc_OSError) || error.value().attr("errno").is_none()) {
            throw;
        }
        const std::string reason = std::strerror(error.value().attr("errno").cast<int>());
        // The message joins path and reason, as in "a.bin: No such file or directory", while the
        // last two fields keep them apart.
        throw Failure{"open_error", bytesPath + ": " + reason, bytesPath, reason};
    }
}

// Each kind of source is reduced to a buffer: a path is opened and read to bytes, a file object is
// read to bytes, and the function then calls itself with them. Only the buffer case does the
// measuring. The path test comes first and the buffer test before the one for read(), so an object
// offering both a buffer and read(), such as an mmap, is measured as a buffer.
py::dict Statistics(const py::object& source, bool segments) {
    if (IsPath(source)) {
        const py::object file = OpenForReading(source);
        // Fetched before anything is read, so that both the failing and the normal way out can
        // close the file with it.
        const py::object closing = file.attr("__exit__");
        py::bytes data;
        try {
            data = ReadFileObject(file).first;
        } catch (...) {
            // The file is closed before the error goes on. It is told of no exception, which is
            // all a plain close needs.
            closing(py::none(), py::none(), py::none());
            throw;
        }
        // Closed as soon as the bytes are in memory, so no descriptor is held through the
        // measuring.
        closing(py::none(), py::none(), py::none());
        return Statistics(data, segments);
    }
    if (!PyObject_CheckBuffer(source.ptr())) {
        if (py::hasattr(source, "read")) {
            return Statistics(ReadFileObject(source).first, segments);
        }
        ThrowSourceType(source, "statistics");
    }
    // In C order: the order-dependent statistics and the segments follow the bytes as bytes(data) lists them.
    const BufferBytes buffer(source, PyBUF_C_CONTIGUOUS);
    const std::span<const std::uint8_t> bytes = buffer.bytes().span();
    // buffer outlives this call, and Interruptible joins its worker before it returns or throws,
    // so bytes stays valid for the whole run. Interruptible sets the flag only on its way to
    // throwing the signal's exception; a result that arrives here is therefore from a run that was
    // not cancelled.
    const std::optional<std::string> record = Interruptible<std::optional<std::string>>(
        [&](const std::atomic<bool>* cancel) { return BufferStatisticsText(bytes, segments, cancel); },
        bytes.size() >= kWatchedBytes);
    return FromJson(*record);
}

// The bytes a record's "path_bytes" spells (printable ASCII as it is, every other byte as \xNN), or absent
// when it is no such text.
std::optional<std::string> UnescapedPath(const std::string& text) {
    // For example caf\xe9, seven characters, gives four bytes, the last 0xE9. A backslash is
    // accepted only as the start of such an escape, so a backslash in the path itself has to be
    // spelled \x5c.
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            bytes.push_back(text[at]);
            continue;
        }
        unsigned value = 0;
        // An escape needs four characters from the backslash on. The length is tested first, which
        // keeps the reads of text[at + 1] and the two digits inside the text; a text ending in \x4
        // is refused here.
        if (text.size() - at < 4 || text[at + 1] != 'x' ||
            std::sscanf(text.substr(at + 2, 2).c_str(), "%2x", &value) != 1) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(value));
        // Three here and one from the loop step over the four characters of the escape.
        at += 3;
    }
    return bytes;
}

// A record for the writers: a record made here as the text and path it holds; any other (a dict) as
// json.dumps spells it, its path's bytes those of its "path_bytes" or else os.fsencode's of its "path".
RecordText ToRecordText(const py::handle& record, const py::object& dumps) {
    // The shortest way: the text made for the record is passed on without going through Python's
    // json again, so it reaches the writers exactly as it was.
    if (py::isinstance<Record>(record)) {
        const Record& made = record.cast<const Record&>();
        return {made.text(), made.path()};
    }
    // The isinstance test runs first, so get is called only on a dict. A value without a str path
    // goes to json.dumps as it stands, with no path bytes beside it, which leaves the judgement to
    // the writers.
    if (!py::isinstance<py::dict>(record) || !py::isinstance<py::str>(record.attr("get")("path"))) {
        return {dumps(record).cast<std::string>(), std::nullopt};
    }
    // A shallow copy, because "path" is replaced below and the caller's dict must stay as it was.
    py::dict spelled = record.attr("copy")();
    std::optional<std::string> bytes;
    if (py::isinstance<py::str>(spelled.attr("get")("path_bytes"))) {
        bytes = UnescapedPath(spelled["path_bytes"].cast<std::string>());
    }
    // Reached when "path_bytes" is missing, is not a str, or is not spelled as UnescapedPath
    // expects.
    if (!bytes) {
        bytes = ToPath(spelled["path"]);
    }
    // JSON text must be UTF-8: a path that is not is spelled with U+FFFD there, its bytes kept beside.
    spelled["path"] = py::bytes(*bytes).attr("decode")("utf-8", "replace");
    // With "path_bytes" of a\xff, the text names the path as "a" followed by U+FFFD, and the
    // second member still holds the bytes 0x61 0xFF.
    return {dumps(spelled).cast<std::string>(), std::move(bytes)};
}

// Works in three steps: every record is turned into plain C++ text under the interpreter lock, the
// writers run without it, and the result is handed over under it again. The iterable is used up
// before anything is written, so a record that fails to convert, or one the writers refuse, leaves
// file untouched.
py::object Write(const py::iterable& records, const std::string& format, const py::object& file) {
    const py::object dumps = py::module_::import("json").attr("dumps");
    std::vector<RecordText> texts;
    for (const py::handle record : records) {
        texts.push_back(ToRecordText(record, dumps));
    }
    std::string text;
    // Carries the writers' message out of the unlocked block, so that the Python error is raised
    // with the interpreter lock held again.
    std::string problem;
    {
        const py::gil_scoped_release unlocked;
        try {
            text = WriteRecords(texts, format);
        } catch (const std::invalid_argument& error) {
            problem = error.what();
        }
    }
    if (!problem.empty()) {
        ThrowArgumentError(problem);
    }
    if (file.is_none()) {
        return py::str(text);
    }
    // The whole output goes out in a single write call, as str, so file must be one that takes
    // text.
    file.attr("write")(py::str(text));
    return py::none();
}

// Both arguments are converted while the interpreter lock is held, since that reads Python
// objects; only the load runs without it. A load that throws unwinds through the guard, which
// takes the lock back before the exception reaches Python.
std::unique_ptr<File> Open(const py::object& path, const std::string& mode) {
    const std::string bytesPath = ToPath(path);
    const LoadMode loadMode = ToLoadMode(mode);
    const py::gil_scoped_release unlocked;
    return std::make_unique<File>(bytesPath, loadMode);
}

// Runs an operation of the file without the interpreter lock, after any other thread's operation on it.
template <typename Operation>
auto Locked(File& file, Operation&& operation) {
    // The interpreter lock goes before the mutex is waited for, and on the way out the mutex is
    // freed before the interpreter lock is taken back. So no thread waits for one of the two while
    // holding the other, which could deadlock. operation must not touch Python objects.
    const py::gil_scoped_release unlocked;
    const std::lock_guard lock(file.mutex());
    return operation();
}

py::list SectionList(File& file) {
    // Locked returns plain auto, so the reference the lambda gives is copied while the mutex is
    // held, and rows keeps that copy alive to the end of the function. The loop below therefore
    // reads rows of its own, even if another thread closes the file meanwhile. Making Locked
    // return a reference would lose this.
    const std::vector<SectionRow>& rows =
        Locked(file, [&]() -> const std::vector<SectionRow>& { return file.Sections(); });
    py::list list;
    for (const SectionRow& row : rows) {
        py::dict section;
        section["index"] = row.index;
        section["name"] = py::str(row.name);
        // The key is added only for a name that was cut, so scripts should look it up with get
        // rather than expect False.
        if (row.nameTruncated) {
            section["name_truncated"] = true;
        }
        section["start"] = row.start;
        section["size"] = row.size;
        section["entropy"] = row.entropy;
        list.append(std::move(section));
    }
    return list;
}

// Decides at run time whether draw gives an array or lists, so numpy is not needed to import the
// module or to draw.
bool NumpyAvailable() {
    try {
        py::module_::import("numpy");
        return true;
    } catch (py::error_already_set& error) {
        // Covers ModuleNotFoundError too, its subclass. Any other exception raised while numpy is
        // imported is passed on, not taken for numpy being absent.
        if (error.matches(PyExc_ImportError)) {
            return false;
        }
        throw;
    }
}

// Both results hold the same values in the same order, one row of four per column, so code that
// indexes columns[x][channel] works with either.
py::object Columns(const std::array<ColumnColour, kGraphWidth>& row) {
    if (NumpyAvailable()) {
        py::array_t<std::uint8_t> columns({static_cast<py::ssize_t>(row.size()), py::ssize_t{4}});
        // Unchecked access does no bounds test per cell. The loop keeps within the shape given
        // just above: x below row.size() and channels 0 to 3.
        auto cells = columns.mutable_unchecked<2>();
        for (std::size_t x = 0; x < row.size(); ++x) {
            const auto i = static_cast<py::ssize_t>(x);
            cells(i, 0) = row[x].blue;
            cells(i, 1) = row[x].green;
            cells(i, 2) = row[x].red;
            cells(i, 3) = row[x].alpha;
        }
        return columns;
    }
    py::list columns;
    for (const ColumnColour& pixel : row) {
        py::list cell;
        // The same channel order as the array's; the two must be changed together.
        for (const std::uint8_t value : {pixel.blue, pixel.green, pixel.red, pixel.alpha}) {
            cell.append(value);
        }
        columns.append(std::move(cell));
    }
    return columns;
}

// The arguments are converted and checked before the file's mutex is asked for, so a bad one is
// reported at once even while a long operation of another thread holds the file. The row comes
// back by value and becomes Python objects only once the interpreter lock is held again.
py::object Draw(File& file, const py::handle& address, const py::handle& length, const py::handle& chunk,
                const py::handle& step) {
    const std::uint32_t blockAddress = ToU32(address, "address");
    const std::uint32_t blockLength = ToU32(length, "length");
    const std::uint32_t chunkSize = ToU32(chunk, "chunk");
    // As the dialog does: a step of 0 would never advance.
    const std::uint32_t stepSize = std::max<std::uint32_t>(ToU32(step, "step"), 1);
    // Sees the step already raised from 0 to 1, so a step of 0 is judged as 1.
    CheckBlock(blockLength, chunkSize, stepSize);
    const auto row = Locked(file, [&] { return file.Draw(blockAddress, blockLength, chunkSize, stepSize); });
    return Columns(row);
}

double Calc(File& file, const py::handle& address, const py::handle& length) {
    const std::uint32_t blockAddress = ToU32(address, "address");
    const std::uint32_t blockLength = ToU32(length, "length");
    // Checked on the length alone; whether the block can be read at this address shows only in the
    // operation itself.
    CheckMeasure(blockLength);
    return Locked(file, [&] { return file.Calc(blockAddress, blockLength); });
}

// Checks its arguments as Draw does, then scans through Interruptible instead of Locked, because a
// scan can run long enough for Ctrl-C to matter. The rows become Python dicts only after the scan,
// with the interpreter lock held.
py::dict Deep(File& file, const py::handle& address, const py::handle& length, const py::handle& chunk,
              const py::handle& step, double threshold, const py::handle& threads) {
    const std::uint32_t blockAddress = ToU32(address, "address");
    const std::uint32_t blockLength = ToU32(length, "length");
    const std::uint32_t chunkSize = ToU32(chunk, "chunk");
    const std::uint32_t stepSize = std::max<std::uint32_t>(ToU32(step, "step"), 1);
    CheckThreshold(threshold);
    const unsigned threadCount = ToThreadCount(threads);
    CheckBlock(blockLength, chunkSize, stepSize);
    // Windows measured, about: a scan of fewer is over before a signal could be looked for.
    const std::uint64_t windows = std::uint64_t{blockLength} / stepSize * chunkSize;
    const DeepRun run = Interruptible<DeepRun>(
        [&](const std::atomic<bool>* cancel) {
            // Taken inside the work, where the interpreter lock is not held, by the thread that
            // does the scan. When the scan is watched, the main thread thus keeps polling for
            // signals even while the worker still waits for another thread's operation on the
            // file.
            const std::lock_guard lock(file.mutex());
            return file.Deep(blockAddress, blockLength, chunkSize, stepSize, threshold, threadCount, cancel);
        },
        windows >= kWatchedBytes);
    py::list results;
    for (const DeepRow& row : run.results) {
        py::dict result;
        result["address"] = row.address;
        result["length"] = row.length;
        result["entropy"] = row.entropy;
        results.append(std::move(result));
    }
    py::dict outcome;
    outcome["results"] = std::move(results);
    outcome["progress"] = py::cast(run.progress);
    return outcome;
}

// The mapped record as a Record, or the exception of its failure carrying it.
py::object Returned(const std::string& path, MappedRecord mapped) {
    // Made before the status is looked at, so that a failure's exception can carry the record.
    // Only the text is moved out of mapped; its status and error are still read below.
    py::object record = RecordObject(path, std::move(mapped.text));
    if (mapped.status != formats::MapStatus::kOk) {
        ThrowMapFailure(std::string(formats::StatusName(mapped.status)), mapped.error, path, record);
    }
    return record;
}

// The record of bytes in memory, named name.
py::object MapBytes(const py::handle& data, const std::string& name) {
    // In C order, since the record's offsets must follow the bytes as a file would hold them. The
    // view is held until the analysis has ended, which keeps a bytearray from being resized under
    // it.
    const BufferBytes buffer(data, PyBUF_C_CONTIGUOUS);
    const std::span<const std::uint8_t> bytes = buffer.bytes().span();
    return Returned(name,
                    Interruptible<MappedRecord>(
                        [&](const std::atomic<bool>* cancel) { return BytesRecord(bytes, name, cancel); },
                        bytes.size() >= kWatchedBytes));
}

// Sorts the source as Statistics does, but a path is not opened through Python: MapRecord reads
// the file itself, and a failure comes back as the record's status, which Returned turns into an
// exception.
py::object Map(const py::object& source) {
    if (!IsPath(source)) {
        if (PyObject_CheckBuffer(source.ptr())) {
            return MapBytes(source, "<bytes>");
        }
        if (py::hasattr(source, "read")) {
            const auto [data, name] = ReadFileObject(source);
            return MapBytes(data, name);
        }
        ThrowSourceType(source, "map");
    }
    const std::string bytesPath = ToPath(source);
    // The path is given twice, once to read and once as the name in the record. Interruptible ends
    // its worker before it returns or throws, so the lambda may refer to the local bytesPath.
    return Returned(bytesPath, Interruptible<MappedRecord>(
                                   [&](const std::atomic<bool>* cancel) {
                                       return MapRecord(bytesPath, bytesPath, cancel);
                                   },
                                   MayTakeLong(bytesPath)));
}

// The record as kestrel-cli prints it, for writers that store it as it is (a cluster run's parts).
py::str MapJson(const py::object& path, const py::object& recordPath) {
    // A file that cannot be opened or read still gives text here, with its status and error in it,
    // where Map raises.
    const std::string bytesPath = ToPath(path);
    const std::string bytesRecordPath = recordPath.is_none() ? bytesPath : ToPath(recordPath);
    std::string record;
    {
        // The block ends before the str is made, because creating a Python object needs the
        // interpreter lock.
        const py::gil_scoped_release unlocked;
        record = MapRecordText(bytesPath, bytesRecordPath);
    }
    return py::str(record);
}

// kestrel._write_part: a cluster worker's partition, mapped and written without the interpreter lock. An
// item is (path, record_path, None) for a file to map, or (None, None, line) for a record already made.
py::dict WritePart(const py::iterable& items, const py::object& partPath) {
    // All items are copied into C++ values first, since WriteMapPart runs without the interpreter
    // lock and cannot look at Python objects. An item that does not convert therefore raises
    // before the part file is created.
    std::vector<PartItem> parts;
    for (const py::handle item : items) {
        // reinterpret_borrow does no check or conversion: each item must already be a tuple of at
        // least three fields, and a list will not do.
        const py::tuple fields = py::reinterpret_borrow<py::tuple>(item);
        PartItem part;
        if (fields[2].is_none()) {
            part.path = ToPath(py::reinterpret_borrow<py::object>(fields[0]));
            part.recordPath = ToPath(py::reinterpret_borrow<py::object>(fields[1]));
        } else {
            // A line that is set makes WriteMapPart write it as given. Such an item counts in
            // records and size but not in files, bytes or failed: two mapped files of 10 and 20
            // bytes and one ready line give records 3, files 2, bytes 30.
            part.line = fields[2].cast<std::string>();
        }
        parts.push_back(std::move(part));
    }
    const std::string path = ToPath(partPath);
    PartTallies tallies;
    try {
        const py::gil_scoped_release unlocked;
        tallies = WriteMapPart(parts, path);
    } catch (const std::system_error& error) {
        // PyErr_SetFromErrnoWithFilenameObject reads errno, which unwinding may have changed, so
        // the code kept in the exception is put back just before. It also picks the subclass: a
        // part file that already exists (EEXIST) raises FileExistsError. The guard has already
        // taken the interpreter lock back by now.
        errno = error.code().value();
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, partPath.ptr());
        throw py::error_already_set();
    }
    py::dict result;
    result["records"] = tallies.records;
    result["files"] = tallies.files;
    result["bytes"] = tallies.bytes;
    result["failed"] = tallies.failed;
    result["size"] = tallies.size;
    return result;
}

// The iterator kestrel.map_many returns.
class MapIterator {
  public:
    // Built in place because OrderedMaps can be neither copied nor moved.
    MapIterator(std::vector<std::string> paths, unsigned jobs)
        : maps_(std::in_place, std::move(paths), jobs) {}
    MapIterator(std::vector<std::string> operands, const WalkOptions& walk, unsigned jobs)
        : maps_(std::in_place, std::move(operands), walk, jobs) {}
    ~MapIterator() {
        // The files in work stop at their next read; none of the workers needs the interpreter.
        const py::gil_scoped_release unlocked;
        // Ends the run here, while the interpreter lock is released. Left to the member's own
        // destructor, it would happen after this body, with the lock held again, and every Python
        // thread would stand still until the workers had stopped. That is why maps_ is an
        // optional.
        maps_.reset();
    }
    MapIterator(const MapIterator&) = delete;
    MapIterator& operator=(const MapIterator&) = delete;

    // Waits in steps of kSignalPoll. A file that could not be read arrives as a record like any
    // other and raises nothing, unlike in Map, so the iteration goes on past it.
    py::object Next() {
        std::optional<std::pair<std::string, std::string>> next;
        // Starts true only to enter the loop; OrderedMaps::Next then sets it, true when the time
        // ran out, false when there is a record or no more will come.
        for (bool waiting = true; waiting;) {
            {
                const py::gil_scoped_release unlocked;
                next = maps_->Next(kSignalPoll, waiting);
            }
            // Ctrl-C while the next record is mapped: raised here, the work stopped when the iterator goes.
            if (waiting && PyErr_CheckSignals() != 0) {
                throw py::error_already_set();
            }
        }
        if (!next) {
            // Reached only when waiting is false and there is no record, which means the run is
            // over and not merely slow.
            throw py::stop_iteration();
        }
        return RecordObject(std::move(next->first), std::move(next->second));
    }

  private:
    std::optional<OrderedMaps> maps_;
};

// Takes the whole iterable before any file is mapped, so a generator is run to its end here. The
// workers start only after every path has converted, so a bad one among them raises with nothing
// to stop.
std::unique_ptr<MapIterator> MapMany(const py::iterable& paths, const py::handle& jobs) {
    // A str is iterable too, each character taken as a path.
    if (IsPath(paths) || py::isinstance<py::bytes>(paths)) {
        throw py::type_error(
            "map_many() takes an iterable of paths, not one path: map_many([path]), or map(path)");
    }
    // Checked before the iterable is touched, so a bad jobs value does not use up a generator.
    const unsigned workers = ToThreadCount(jobs);
    std::vector<std::string> encoded;
    for (const py::handle path : paths) {
        encoded.push_back(ToPath(py::reinterpret_borrow<py::object>(path)));
    }
    return std::make_unique<MapIterator>(std::move(encoded), workers);
}

// Differs from MapMany in that the operands are walked, on a thread of the iterator's own, so the
// number of files is not known at the start and does not limit the number of workers.
std::unique_ptr<MapIterator> Walk(const py::object& paths, bool recursive, bool follow,
                                  const py::handle& jobs) {
    const unsigned workers = ToThreadCount(jobs);
    std::vector<std::string> operands;
    // One path alone is one operand. Iterated, a str would give its characters and bytes would
    // give integers.
    if (IsPath(paths) || py::isinstance<py::bytes>(paths)) {
        operands.push_back(ToPath(paths));
    } else {
        // py::iter raises TypeError for an object that is neither a path nor iterable.
        for (const py::handle path : py::iter(paths)) {
            operands.push_back(ToPath(py::reinterpret_borrow<py::object>(path)));
        }
    }
    WalkOptions walk;
    walk.recursive = recursive;
    walk.follow = follow;
    return std::make_unique<MapIterator>(std::move(operands), walk, workers);
}

}  // namespace

}  // namespace kestrel::python

namespace {
namespace py = pybind11;
using kestrel::python::File;

// These texts are what Python's help() shows. The limits they state, such as the 600 columns or
// the largest block, are plain text here and must be changed along with the code that sets them.
// Each literal ends at the first closing parenthesis directly followed by a double quote, so the
// text cannot contain that pair.
constexpr const char* kModuleDoc = R"(Shannon entropy of executables, in bits per byte (0.0 to 8.0).

entropy() measures any buffer and statistics() judges it; open() reads a file as kestrel-cli does (a PE
image, a 32-bit ELF file or raw bytes) and gives its sections, the entropy of a block, the graph of a block and
the deep scan; map() and map_many() give region maps. Every measurement runs without the interpreter lock. Failures raise kestrel.Error or one of its subclasses, whose
status attribute names the failure as kestrel-cli's JSON does.)";

constexpr const char* kEntropyDoc = R"(entropy(data) -> float

The Shannon entropy of the bytes of data, any object with the buffer protocol (bytes, bytearray,
memoryview, a contiguous numpy array: its bytes, whatever its item type), read in place. Raises
ArgumentError for 4 GiB or more, BufferError for a buffer that is not contiguous.)";

constexpr const char* kStatisticsDoc = R"(statistics(data, *, segments=False) -> dict

What the bytes of data most likely are, and why: data is any object with the buffer protocol (bytes,
bytearray, memoryview, a C-contiguous numpy array: its bytes in C order, whatever its item type, each item in
the machine's byte order), read in place; or a path (str or os.PathLike) or a binary file object, whose
bytes are read whole first. The bytes are judged as the one region of a raw file holding
them: the values are those kestrel-cli map --json gives that region (kind "raw"), whatever format the bytes
start with. Returns {"entropy": float, "verdict": str, "reasons": [str, ...], "architecture": str or None,
"statistics": {...}}: the verdict is one of "empty", "padding", "text", "code", "data", "encoded", "compressed" and "random", the
reasons are plain sentences, the deciding one first, "architecture" names the instruction set of code
("x86-64", "aarch64", ...; None for other verdicts), and "statistics" holds "mean", "chi_square",
"chi_square_p", "min_entropy", "expected_random_entropy", "random_entropy_sd", "sd_from_random",
"most_common_share", "text_share", "base64_share", "hex_share", "distinct", "most_common", "bit_ones",
"bit_balance_chi_square", "bit_balance_p", "bit_serial", "bit_serial_p", "monte_carlo_pi",
"pi_error" (percent), "serial_correlation" and "index_of_coincidence" (shifts 1 to 32); None where the
bytes cannot give a value (pi below six bytes, the correlation of bytes all alike, and for empty data every
value that needs the bytes in order). With segments=True, "segments" is added: the stretches of
high and of lower entropy, [{"start", "end", "entropy", "verdict"}, ...] with offsets from the first byte.
Empty data gives the verdict "empty" and an entropy of 0.0. Runs without the interpreter lock; Ctrl-C
stops it and raises KeyboardInterrupt. Raises
BufferError (numpy: ValueError) for a buffer that is not C-contiguous.)";

constexpr const char* kOpenDoc = R"(open(path, mode="auto") -> File

Reads the file at path (str, bytes or os.PathLike) whole. mode: "auto" (the first four bytes decide: "MZ"
a PE image, 0x7F "ELF" an ELF file, anything else raw bytes), "binary", "pe" or "elf". Raises OpenError,
ReadError, FormatError or TooShortError (automatic mode, fewer than four bytes) when it does not load.)";

constexpr const char* kMapDoc = R"(map(path) -> Record

The region map of the file at path (str or os.PathLike): its ELF, PE, COFF, Mach-O, Java class, WebAssembly or DEX slices (or raw bytes),
each with its regions and their entropy, as the record kestrel-cli map --json prints for it: a
kestrel.Record, its fields attributes all the way down (record.slices[0].regions[0].verdict) and keys
(record["path"]), to_dict() the plain dicts, to_json() kestrel-cli's line. A file that
cannot be opened or read raises (OpenError: NotFoundError, FolderError, AccessError; ReadError:
OutOfMemoryError), the exception's record its record, with "status" ("open_error", "read_error") and
"error"; map_many() and walk() give that record instead of raising, so that one bad file never stops a
batch. Ctrl-C stops the map within a tenth of a second and raises
KeyboardInterrupt. path may also be data: any object with the buffer protocol (bytes, bytearray, memoryview:
bytes here are data, not a path), mapped as a file holding those bytes, its record's "path" "<bytes>"; or a
binary file object, read whole, its record's "path" the file's name. A path holding a NUL raises
ValueError.)";

constexpr const char* kMapJsonDoc = R"(map_json(path, *, record_path=None) -> str

The record of map() as the JSON text of the line kestrel-cli map --json prints for the file (without the
newline), built without Python objects: for writers that store records as they are. record_path (str, bytes
or os.PathLike) is the path the record names, when path is a copy of that file.)";

constexpr const char* kMapManyDoc = R"(map_many(paths, jobs=0) -> iterator of Record

The records of map() for every path (str, bytes or os.PathLike; one str or bytes alone is a TypeError), in the
order of the paths, mapped on jobs threads (0: every core)
without the interpreter lock, as kestrel-cli map maps them. Each file is read once; whatever the number of
paths, at most 4096 records are mapped ahead of the one the iterator gives next, and no file is started while
those waiting hold 16 MiB of text per thread.)";

constexpr const char* kWalkDoc = R"(walk(paths, recursive=True, follow=False, jobs=0) -> iterator of Record

The records kestrel-cli map -r --json prints for paths (one path, or an iterable of paths: str, bytes or
os.PathLike), in its order and from its walk: each folder's files below it, depth first, names sorted byte by
byte; links inside folders skipped unless follow, each folder walked once. A path the walk does not map has a
record with "status" "skipped" (not a regular file, a link not followed, a folder seen before) or
"open_error" (a folder that cannot be read), "size" 0 and the reason as "error". recursive=False maps the
paths as given, as map without -r does. Files are mapped on jobs threads (0: every core) without the
interpreter lock, the walk running ahead of them; Ctrl-C raises KeyboardInterrupt.)";

constexpr const char* kWriteDoc = R"(write(records, format, file=None) -> str | None

Writes records (as map() and map_many() give them, or dicts read back from kestrel-cli map --json) with
kestrel-cli map's writers: format "json" (JSON Lines, one record a line), "csv" (a header row, then a row per
region; open the file with newline=""), "text" (map's tables) or "html" (kestrel-cli report's page over
them, each record's curve drawn when it has one). Writes to file (any object with
write(str)) and returns None, or returns the text when file is None. Keys a record lacks keep their
defaults. Runs the writers without the interpreter lock. Raises ArgumentError for an unknown format or a
record the writers cannot read.)";

constexpr const char* kCalcDoc = R"(calc(address, length) -> float

The entropy of the block of length bytes at address (in the file's address space: virtual addresses for
PE and ELF, file offsets for raw bytes). length from 2 to 0x31FFFFF. Raises RangeError when the block
cannot be read.)";

constexpr const char* kDrawDoc = R"(draw(address, length, chunk, step) -> numpy.ndarray | list

The entropy graph of the block: 600 columns, each sampling chunk bytes, step bytes apart (or spread over
the whole block when it holds more than 600 steps; a step of 0 is taken as 1). Returns every column's
colour (blue, green, red, alpha) as a uint8 array of shape (600, 4), or as a list of 600 lists of four
ints when numpy cannot be imported. Unpainted columns are all zero. 1 <= chunk <= length < 0x3200000 and
step < length. Raises RangeError when the block cannot be read.)";

constexpr const char* kDeepDoc = R"(deep(address, length, chunk, step, threshold, threads=0) -> dict

The deep scan: at every step-th offset of the block, the window of 1 to chunk - 1 bytes with the highest
entropy, reported when that entropy reaches threshold. Returns {"results": [{"address", "length",
"entropy"}, ...], "progress": [percent, ...]}, the same whatever threads (0: all cores). Ctrl-C stops it
and raises KeyboardInterrupt. The limits are
draw's; threshold must be finite. Raises RangeError when the block cannot be read.)";

// Replaces each of the module's functions with a Python function of the same name, documentation and
// signature that calls it.
constexpr const char* kPicklableSource = R"(
def _by_name(native):
    import functools

    def call(*args, **kwargs):
        return native(*args, **kwargs)

    functools.update_wrapper(call, native)
    call.__qualname__ = native.__name__
    return call


for _name in ("entropy", "statistics", "write", "open", "map", "map_json", "map_many", "walk"):
    globals()[_name] = _by_name(globals()[_name])
del _name, _by_name
)";

}  // namespace

// Runs once, at import, and its order matters: the script run by py::exec looks its eight
// functions up in the module's globals, so each must be defined before it. The wrappers keep the
// native functions' names and module, which is how pickle finds them again. A public function
// added later needs its name in the script's list to be picklable, and in __all__ to be exported
// by a star import.
PYBIND11_MODULE(kestrel, module) {
    namespace kp = kestrel::python;
    module.doc() = kModuleDoc;
    module.attr("__version__") = std::string(kestrel::Version());
    // "from kestrel import *" must not replace the builtins map and open: they are used as kestrel.map and
    // kestrel.open.
    module.attr("__all__") = py::make_tuple(
        "entropy", "statistics", "map_json", "map_many", "walk", "write", "File", "MapIterator", "Record",
        "Fields", "Error", "ArgumentError", "RangeError", "OpenError", "NotFoundError", "FolderError",
        "AccessError", "ReadError", "OutOfMemoryError", "FormatError", "TooShortError");
    // Only draw needs a canvas, and FreeImage with it.
    kestrel::SetCanvasOnFirstDraw(true);
    kp::AddErrors(module);
    kp::AddRecords(module);
    // Until this has run, OnMainThread compares with 0 and matches no thread, so Interruptible
    // would run all its work unwatched and Ctrl-C would take effect only after it.
    kp::NoteMainThread();

    module.def("entropy", &kp::Entropy, py::arg("data"), kEntropyDoc);
    // segments can be given only by name, as statistics(data, segments=True).
    module.def("statistics", &kp::Statistics, py::arg("data"), py::kw_only(), py::arg("segments") = false,
               kStatisticsDoc);
    module.def("write", &kp::Write, py::arg("records"), py::arg("format"), py::arg("file") = py::none(),
               kWriteDoc);
    module.def("open", &kp::Open, py::arg("path"), py::arg("mode") = "auto", kOpenDoc);
    module.def("map", &kp::Map, py::arg("path"), kMapDoc);
    // Not in __all__ and not in the list of functions wrapped below, so it stays a native
    // function, which pickle cannot send by name; a worker has to import the module and call it
    // there.
    module.def("_write_part", &kp::WritePart, py::arg("items"), py::arg("part_path"),
               "For kestrel-dask: maps items into a new part file; see python/module.cpp.");
    module.def("map_json", &kp::MapJson, py::arg("path"), py::kw_only(), py::arg("record_path") = py::none(),
               kMapJsonDoc);
    // Has no constructor for Python: an iterator comes only from map_many or walk. __iter__
    // returns the object itself, so a second loop over it goes on where the first stopped.
    py::class_<kp::MapIterator>(module, "MapIterator", "The records of kestrel.map_many(), in path order.")
        .def(
            "__iter__", [](kp::MapIterator& iterator) -> kp::MapIterator& { return iterator; },
            py::return_value_policy::reference_internal)
        .def("__next__", &kp::MapIterator::Next);
    module.def("map_many", &kp::MapMany, py::arg("paths"), py::arg("jobs") = 0, kMapManyDoc);
    module.def("walk", &kp::Walk, py::arg("paths"), py::arg("recursive") = true, py::arg("follow") = false,
               py::arg("jobs") = 0, kWalkDoc);

    // Named by reference when pickled (Dask sends the function a task calls), as a function of Python's own
    // is: a native one names the capsule that holds it, which no pickle can find again.
    py::exec(kPicklableSource, module.attr("__dict__"));

    // Has no constructor for Python either; File objects come from open. Every member that reads
    // or changes the loaded file takes the file's mutex through Locked or, for deep, inside its
    // work, so close() waits for an operation running on another thread. __exit__ closes the file
    // and returns None, so an exception raised in the with block goes on.
    py::class_<File>(module, "File", "A file opened by kestrel.open(); a context manager that closes it.")
        .def_property_readonly(
            "path", [](const File& file) { return kp::FromPath(file.path()); },
            "The path the file was opened by.")
        .def_property_readonly(
            "type", [](File& file) { return kp::Locked(file, [&] { return file.typeName(); }); },
            "How the file was read: \"PE\", \"ELF\" or \"BIN\".")
        .def_property_readonly(
            "sections", &kp::SectionList,
            "The sections as kestrel-cli lists them: a list of {\"index\", \"name\", \"start\", "
            "\"size\", \"entropy\"}; a name cut at 1024 characters adds \"name_truncated\": True.")
        .def("calc", &kp::Calc, py::arg("address"), py::arg("length"), kCalcDoc)
        .def("draw", &kp::Draw, py::arg("address"), py::arg("length"), py::arg("chunk"), py::arg("step"),
             kDrawDoc)
        .def("deep", &kp::Deep, py::arg("address"), py::arg("length"), py::arg("chunk"), py::arg("step"),
             py::arg("threshold"), py::arg("threads") = 0, kDeepDoc)
        .def(
            "close", [](File& file) { kp::Locked(file, [&] { file.Close(); }); },
            "Releases the file's bytes; later operations raise ValueError.")
        .def_property_readonly(
            "closed", [](File& file) { return kp::Locked(file, [&] { return file.closed(); }); },
            "True once close() has been called.")
        .def(
            "__enter__", [](File& file) -> File& { return file; }, py::return_value_policy::reference)
        .def("__exit__", [](File& file, const py::args&) { kp::Locked(file, [&] { file.Close(); }); })
        .def("__repr__", [](File& file) {
            // Both questions are asked under one hold of the mutex, so the file cannot be closed
            // between them. closed() comes first because a closed file has no type to ask for.
            const std::string state =
                kp::Locked(file, [&] { return file.closed() ? std::string("closed") : file.typeName(); });
            // Built after Locked has returned, since py::repr needs the interpreter lock. It
            // quotes and escapes the path as Python would, giving for example <kestrel.File
            // 'a.bin' BIN>.
            return "<kestrel.File " + py::repr(kp::FromPath(file.path())).cast<std::string>() + " " + state +
                   ">";
        });
}
