/*
 * Wraps a loaded source for Python: it opens the file on construction, runs measurements, graphs
 * and scans on it, and reports failures as exceptions. Each use goes through Source, which refuses
 * a closed file. The source reports trouble through its status field, so CheckStatus follows each
 * operation before its result is handed out.
 */
#include "python/file_source.h"

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "frontend/block_arguments.h"
#include "frontend/name_text.h"
#include "frontend/section_rows.h"
#include "frontend/status_names.h"
#include "python/errors.h"

namespace kestrel::python {
namespace {

// The loader's message in Python's terms: what reads any file as raw bytes here is mode="binary".
std::string PythonMessage(std::string message) {
    // A message without this exact phrase is passed on unchanged, so the text here has to match
    // the loader's wording.
    constexpr std::string_view kOption = "-b reads it";
    if (const std::size_t at = message.find(kOption); at != std::string::npos) {
        message.replace(at, kOption.size(), "mode=\"binary\" reads it");
    }
    return message;
}

}  // namespace

File::File(const std::string& path, LoadMode mode) : path_(path), loaded_(LoadSource(path, mode)) {
    // The reason is left empty, so for an open_error OsClassFor examines the path again to find a
    // closer class.
    if (loaded_.file == nullptr) {
        throw Failure{std::string(loaded_.failure), PythonMessage(LoadFailureMessage(path, loaded_.failure)),
                      path, ""};
    }
}

BinaryEntropyFile& File::Source() {
    if (loaded_.file == nullptr) {
        throw pybind11::value_error("the file is closed");
    }
    return *loaded_.file;
}

std::string File::typeName() {
    return NameAsUtf8(Source().typeName);
}

const std::vector<SectionRow>& File::Sections() {
    EntropyFile& file = Source();
    // The list is read once and kept in an optional, so a file without sections is remembered too.
    // It is built in a local vector first: an exception midway leaves nothing half filled. The
    // returned reference holds until Close.
    if (!sections_) {
        std::vector<SectionRow> rows;
        ForEachSection(file, [&](const kestrel::SectionRow& row) {
            rows.push_back(
                {row.index, NameAsUtf8(row.name), row.nameTruncated, row.start, row.size, row.entropy});
            return true;
        });
        sections_ = std::move(rows);
    }
    return *sections_;
}

double File::Calc(std::uint32_t address, std::uint32_t length) {
    const double entropy = Source().CalcEntropy(address, length);
    CheckStatus();
    return entropy;
}

std::array<ColumnColour, kGraphWidth> File::Draw(std::uint32_t address, std::uint32_t length,
                                                 std::uint32_t chunkSize, std::uint32_t stepSize) {
    EntropyFile& file = Source();
    // A missing canvas is no fault of the requested block, so it is reported separately, before
    // anything is drawn.
    if (file.EnsureCanvas() == nullptr) {
        throw std::runtime_error("no canvas to draw on: FreeImage cannot be loaded or cannot allocate it");
    }
    file.DrawGraph(address, length, chunkSize, stepSize);
    CheckStatus();
    std::array<ColumnColour, kGraphWidth> row{};
    for (std::uint32_t x = 0; x < row.size(); ++x) {
        // Only the top pixel of each column is sampled; one that cannot be read becomes all zeros.
        row[x] = CanvasPixel(file.canvas, x, 0).value_or(ColumnColour{0, 0, 0, 0});
    }
    return row;
}

DeepRun File::Deep(std::uint32_t address, std::uint32_t length, std::uint32_t chunkSize,
                   std::uint32_t stepSize, double threshold, unsigned threads,
                   const std::atomic<bool>* cancel) {
    DeepRun run = RunDeepScan(Source(), address, length, chunkSize, stepSize, threshold, threads, cancel);
    CheckStatus();
    return run;
}

void File::CheckStatus() {
    const EntropyStatus status = Source().status;
    // No path goes with a block failure, so the exception's path attribute is None.
    if (status != kEntropyOk) {
        throw Failure{std::string(StatusName(status)), kBlockFailedMessage, "", ""};
    }
}

void File::Close() {
    // The cached sections go with the source, whose null file is what Source and closed test for.
    // Closing again changes nothing more.
    sections_.reset();
    loaded_ = LoadedSource{};
}

bool File::closed() {
    return loaded_.file == nullptr;
}

}  // namespace kestrel::python
