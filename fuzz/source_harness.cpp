// The reader harnesses: a source built over the input's bytes, every row listed, the address translation
// probed at the edges of every row, and the block operations run over blocks taken from the first rows.
#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/byte_view.h"
#include "core/scan/deep_scan.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/harness.h"
#include "sources/binary_entropy_file.h"
#include "sources/elf_entropy_file.h"
#include "sources/pe_entropy_file.h"

namespace kestrel::fuzz {
namespace {

// The measure sums 256 rounded terms, so a uniform block may come out a few ulps above 8.
constexpr double kMaxEntropy = 8.0 + 1e-9;
// Blocks of the first rows only are measured, only the first few of those drawn (up to 600 painted columns),
// and only the first scanned: the later rows add time, not paths.
constexpr std::size_t kBlockRows = 8;
constexpr std::size_t kDrawRows = 3;
constexpr std::uint32_t kScanLength = 24;
constexpr std::uint32_t kScanChunk = 5;
constexpr std::uint32_t kTailLength = 12;
constexpr wchar_t kCanary = 0xCAFE;

bool IsEntropy(double entropy) {
    return entropy >= 0.0 && entropy <= kMaxEntropy;
}

using Report = std::tuple<std::uint32_t, std::uint32_t, double>;

// The scan reports through plain functions, so what they collect lives here.
std::vector<Report> g_reports;
std::vector<std::int32_t> g_progress;

void CollectReport(std::uint32_t address, std::uint32_t length, double entropy) {
    g_reports.emplace_back(address, length, entropy);
}
void CollectProgress(std::int32_t percent) {
    g_progress.push_back(percent);
}

struct Row {
    std::uint32_t start;
    std::uint32_t size;
};

void CheckOffset(BinaryEntropyFile& file, std::uint32_t address) {
    const std::int64_t offset = file.AddressToOffset(address);
    FuzzCheck(offset == -1 || (offset >= 0 && offset < std::int64_t{file.fileSize}),
              "AddressToOffset answers -1 or an offset inside the file");
}

void CheckNoRow(BinaryEntropyFile& file, std::int32_t index) {
    std::array<wchar_t, 4> name{kCanary, kCanary, kCanary, kCanary};
    std::uint32_t start = 0x12345678;
    std::uint32_t size = 0x9ABCDEF0;
    double entropy = -1.0;
    const bool listed =
        file.GetSectionInfo(index, name.data(), static_cast<std::int16_t>(name.size()), start, size, entropy);
    FuzzCheck(!listed, "GetSectionInfo refuses an index outside the table");
    FuzzCheck(std::all_of(name.begin(), name.end(), [](wchar_t c) { return c == kCanary; }) &&
                  start == 0x12345678 && size == 0x9ABCDEF0 && entropy == -1.0,
              "GetSectionInfo writes nothing for an index outside the table");
}

// Lists every row into a name buffer that is larger than the capacity passed, so that writes past the
// capacity show as a changed canary.
std::vector<Row> ListRows(BinaryEntropyFile& file) {
    const EntropyStatus before = file.status;
    const std::int16_t count = file.GetSectionCount();
    for (const std::int32_t outside : {std::int32_t{-1}, std::int32_t{INT32_MIN}, std::int32_t{count},
                                       std::int32_t{count} + 1, std::int32_t{INT32_MAX}}) {
        if (outside < 0 || outside >= count) {
            CheckNoRow(file, outside);
        }
    }
    constexpr std::array<std::int16_t, 4> kCapacities{1, 2, 9, 64};
    std::vector<Row> rows;
    for (std::int32_t i = 0; i < count; ++i) {
        std::array<wchar_t, 80> name;
        name.fill(kCanary);
        const std::int16_t capacity = kCapacities[static_cast<std::size_t>(i) % kCapacities.size()];
        Row row{};
        double entropy = -1.0;
        FuzzCheck(file.GetSectionInfo(i, name.data(), capacity, row.start, row.size, entropy),
                  "GetSectionInfo lists every index below the count");
        FuzzCheck(IsEntropy(entropy), "a row's entropy lies in [0, 8]");
        const auto used = name.begin() + capacity;
        const auto end = std::find(name.begin(), used, L'\0');
        FuzzCheck(end != used, "a row's name ends within its capacity");
        FuzzCheck(std::all_of(name.begin(), end, [](wchar_t c) { return c >= 0 && c <= 0xFF; }),
                  "every name character is the code of one byte");
        FuzzCheck(std::all_of(used, name.end(), [](wchar_t c) { return c == kCanary; }),
                  "nothing is written past the name's capacity");
        rows.push_back(row);
    }
    FuzzCheck(file.status == before, "listing rows leaves status alone");
    return rows;
}

void CheckBlockStatus(const BinaryEntropyFile& file) {
    FuzzCheck(file.status == kEntropyOk || file.status == kEntropyRangeError,
              "a block operation ends in kEntropyOk or kEntropyRangeError");
}

void CheckCalcEntropy(BinaryEntropyFile& file, Row block) {
    const double entropy = file.CalcEntropy(block.start, block.size);
    CheckBlockStatus(file);
    FuzzCheck(file.status == kEntropyOk ? IsEntropy(entropy) : entropy == 0.0,
              "CalcEntropy gives an entropy, or 0.0 for an unreadable block");
}

void CheckDrawGraph(BinaryEntropyFile& file, Row block, std::uint32_t chunkSize, std::uint32_t stepSize) {
    FIBITMAP* const canvas = file.canvas;
    FIBITMAP* const drawn = file.DrawGraph(block.start, block.size, chunkSize, stepSize);
    CheckBlockStatus(file);
    FuzzCheck(file.canvas == canvas, "DrawGraph keeps the canvas");
    FuzzCheck(drawn == (file.status == kEntropyOk ? canvas : nullptr),
              "DrawGraph returns the canvas, or null for an unreadable block");
}

// The scan through the source; its reports and progress must keep the scan's promises and equal those of the
// reference scan over the file's bytes from the block on.
void CheckDeepAnalyze(BinaryEntropyFile& file, Row block, std::uint32_t stepSize, double threshold) {
    g_reports.clear();
    g_progress.clear();
    file.DeepAnalyze(block.start, block.size, kScanChunk, stepSize, threshold, CollectReport,
                     CollectProgress);
    CheckBlockStatus(file);
    if (file.status != kEntropyOk) {
        FuzzCheck(g_reports.empty() && g_progress.empty(), "an unreadable block is not scanned");
        return;
    }
    const std::vector<Report> reports = std::move(g_reports);
    const std::vector<std::int32_t> progress = std::move(g_progress);
    for (const auto& [address, length, entropy] : reports) {
        FuzzCheck(address - block.start < block.size, "a report lies in the block");
        FuzzCheck(length >= 1 && length < kScanChunk, "a reported window is shorter than the chunk");
        FuzzCheck(entropy >= threshold && IsEntropy(entropy), "a reported entropy reaches the threshold");
    }
    FuzzCheck(std::adjacent_find(reports.begin(), reports.end(),
                                 [&](const Report& a, const Report& b) {
                                     return std::get<0>(b) - block.start <= std::get<0>(a) - block.start;
                                 }) == reports.end(),
              "reports come once per offset, in the order of the offsets");
    FuzzCheck(std::adjacent_find(progress.begin(), progress.end(), std::greater_equal<>()) == progress.end(),
              "progress rises strictly");
    FuzzCheck(progress.empty() || (progress.front() >= 1 && progress.back() <= 99),
              "progress stays in 1..99");
    const std::int64_t offset = file.AddressToOffset(block.start);
    FuzzCheck(offset >= 0, "a scanned block's first address maps");
    g_reports.clear();
    g_progress.clear();
    DeepScanReference(ByteView(file.fileData.get(), file.fileSize).From(static_cast<std::uint64_t>(offset)),
                      block.size, block.start, kScanChunk, stepSize, threshold, CollectReport,
                      CollectProgress);
    FuzzCheck(reports == g_reports, "DeepAnalyze reports what the reference scan reports");
    FuzzCheck(progress == g_progress, "DeepAnalyze's progress is the reference scan's");
}

struct GraphShape {
    std::uint32_t chunkSize;
    std::uint32_t stepSize;
};
// Inside and outside the callers' guarantees: outside them nothing may be painted or read out of bounds.
constexpr std::array<GraphShape, 6> kGraphShapes{
    {{16, 1}, {17, 5}, {64, 0x100}, {16, 0}, {0, 1}, {0xFFFFFFFF, 1}}};
constexpr std::array<std::uint32_t, 3> kScanSteps{1, 3, 7};
constexpr std::array<double, 3> kThresholds{0.5, 1.5, 2.5};

void ExerciseBlocks(BinaryEntropyFile& file, std::size_t index, Row row) {
    // The tail's scan windows run on past the row into the bytes that follow it.
    const Row tail{row.start + row.size - kTailLength, kTailLength};  // wraps like addresses do
    const Row head{row.start, std::min(row.size, kScanLength)};
    for (const Row block : {row, head, tail}) {
        CheckCalcEntropy(file, block);
    }
    if (index >= kDrawRows) {
        return;
    }
    // The row's own values pick the parameters, so that the fuzzer can reach every combination.
    const std::uint32_t pick = row.start + row.size;
    const GraphShape shape = kGraphShapes[pick % kGraphShapes.size()];
    // A whole row paints up to 600 columns, the costliest step of an input: one row in four is drawn whole.
    CheckDrawGraph(file, index == 0 && pick % 4 == 0 ? row : head, shape.chunkSize, shape.stepSize);
    CheckDrawGraph(file, tail, kTailLength - 1, 1);
    if (index == 0) {
        // A scan sets up tables of its own whatever the block's length: one per input keeps inputs fast.
        const bool scanTail = pick / 2 % 2 == 1;
        CheckDeepAnalyze(file, scanTail ? tail : head, scanTail ? 1 : kScanSteps[pick % kScanSteps.size()],
                         kThresholds[pick % kThresholds.size()]);
    }
}

void ExerciseSource(BinaryEntropyFile& file, std::span<const std::uint8_t> input, const wchar_t* typeName) {
    if (file.status != kEntropyOk) {
        // Only the destructor may follow a failed load.
        FuzzCheck(file.status == kEntropyFormatError || file.status == kEntropyReadError,
                  "a load from memory fails with a format or read error");
        return;
    }
    FuzzCheck(file.fileSize == input.size() &&
                  (input.empty() || std::memcmp(file.fileData.get(), input.data(), input.size()) == 0),
              "the source holds the input's bytes");
    FuzzCheck(std::wcscmp(file.typeName, typeName) == 0, "the source names its type");
    for (const std::uint32_t address : {0u, 0xFFFFFFFFu}) {
        CheckOffset(file, address);
    }
    const std::vector<Row> rows = ListRows(file);
    for (const Row& row : rows) {
        for (const std::uint32_t edge : {row.start, row.start + row.size - 1u, row.start + row.size}) {
            CheckOffset(file, edge);
        }
    }
    for (std::size_t i = 0; i < std::min(rows.size(), kBlockRows); ++i) {
        ExerciseBlocks(file, i, rows[i]);
    }
    // Listing after the block operations must leave their status alone, failed or not.
    if (!rows.empty()) {
        const EntropyStatus last = file.status;
        Row row{};
        double entropy = 0.0;
        wchar_t name[2];
        file.GetSectionInfo(0, name, 2, row.start, row.size, entropy);
        FuzzCheck(file.status == last, "listing a row leaves the status of the last block operation");
    }
}

}  // namespace

void FuzzBinarySource(std::span<const std::uint8_t> input) {
    BinaryEntropyFile file(FromBytes{}, input);
    ExerciseSource(file, input, L"BIN");
}

void FuzzPeSource(std::span<const std::uint8_t> input) {
    PeEntropyFile file(FromBytes{}, input);
    ExerciseSource(file, input, L"PE");
}

void FuzzElfSource(std::span<const std::uint8_t> input) {
    ElfEntropyFile file(FromBytes{}, input);
    ExerciseSource(file, input, L"ELF");
}

}  // namespace kestrel::fuzz
