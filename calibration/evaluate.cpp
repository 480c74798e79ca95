// kestrel-calibrate [--files] DIR: judges every block of the labelled corpus that
// calibration/build-corpus.sh builds, at block lengths of 256 B, 4 KiB and 64 KiB and as whole files, and
// prints a confusion matrix per length as Markdown tables (one row per kind of input: the code and text
// files together, the compressors' outputs of text and of code together; with --files one row per file, one
// column per verdict), then the figures the verdicts are held to. An evaluation, not a test: its numbers go
// into README.md.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/stats/architecture.h"
#include "core/stats/block_statistics.h"
#include "core/stats/verdict.h"

namespace {

using kestrel::stats::Verdict;
namespace fs = std::filesystem;

struct Input {
    std::string label;  // the true class: the corpus folder's name
    std::string kind;   // the file's name without ".bin"
    std::vector<std::uint8_t> bytes;
    std::vector<const Input*> files;  // a group's files; empty for a file
};

// The row a file counts in: "code" for code of every architecture, the encoding of text ("text", "utf8",
// "utf16le", "utf16be"), else the kind of input before its source ("gzip9-text" and "gzip9-code" are both
// "gzip9").
std::string Group(const std::string& label, const std::string& kind) {
    if (label == "code") {
        return label;
    }
    if (label == "text") {
        for (const char* encoding : {"utf8", "utf16le", "utf16be"}) {
            if (kind.rfind(std::string(encoding) + "-", 0) == 0) {
                return encoding;
            }
        }
        return label;
    }
    return kind.substr(0, kind.find('-'));
}

// The architecture of a code file: its name up to "--" ("aarch64--libc").
std::string ArchitectureOf(const std::string& kind) {
    const auto end = kind.find("--");
    return end == std::string::npos ? std::string() : kind.substr(0, end);
}

// Files of one class and group merged into one input, in the order first met.
std::vector<Input> Grouped(const std::vector<Input>& inputs) {
    std::vector<Input> groups;
    for (const Input& input : inputs) {
        const std::string group = Group(input.label, input.kind);
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Input& g) { return g.label == input.label && g.kind == group; });
        if (it == groups.end()) {
            groups.push_back({input.label, group, {}, {}});
            it = groups.end() - 1;
        }
        it->files.push_back(&input);
    }
    return groups;
}

std::vector<Input> ReadCorpus(const fs::path& root) {
    std::vector<Input> inputs;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".bin") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        Input input{file.parent_path().filename().string(),
                    file.stem().string(),
                    std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}),
                    {}};
        inputs.push_back(std::move(input));
    }
    return inputs;
}

using Row = std::map<Verdict, std::uint64_t>;

// The verdicts of every whole block of `length` bytes (0: the whole file as one block), of each file of a
// group.
Row JudgeBlocks(const Input& input, std::size_t length) {
    Row row;
    for (const Input* file : input.files) {
        for (const auto& [verdict, count] : JudgeBlocks(*file, length)) {
            row[verdict] += count;
        }
    }
    const std::size_t size = length == 0 ? input.bytes.size() : length;
    for (std::size_t at = 0; size > 0 && input.bytes.size() - at >= size; at += size) {
        kestrel::stats::StatisticsAccumulator accumulator;
        accumulator.Add(std::span(input.bytes).subspan(at, size));
        ++row[kestrel::stats::Judge(accumulator.Finish()).verdict];
    }
    return row;
}

// The architecture named for each 4 KiB block of code, by true architecture; "(not code)" for other verdicts.
using ArchitectureRows = std::map<std::string, std::map<std::string, std::uint64_t>>;
ArchitectureRows NameArchitectures(const std::vector<Input>& files, std::size_t length) {
    ArchitectureRows rows;
    for (const Input& file : files) {
        const std::string truth = ArchitectureOf(file.kind);
        if (file.label != "code" || truth.empty()) {
            continue;
        }
        for (std::size_t at = 0; file.bytes.size() - at >= length; at += length) {
            kestrel::stats::StatisticsAccumulator accumulator;
            accumulator.Add(std::span(file.bytes).subspan(at, length));
            const kestrel::stats::Judgement j = kestrel::stats::Judge(accumulator.Finish());
            const std::string named = j.verdict != Verdict::kCode ? "(not code)"
                                      : j.architecture
                                          ? std::string(kestrel::stats::ArchitectureName(*j.architecture))
                                          : "(unnamed)";
            ++rows[truth][named];
        }
    }
    return rows;
}

void PrintArchitectures(const ArchitectureRows& rows, std::size_t length) {
    std::vector<std::string> columns;
    for (int a = 0; a < kestrel::stats::kArchitectureCount; ++a) {
        columns.emplace_back(kestrel::stats::ArchitectureName(static_cast<kestrel::stats::Architecture>(a)));
    }
    columns.emplace_back("(not code)");
    std::printf(
        "\nArchitectures named in %zu-byte blocks of code (percent of each architecture's blocks; bold: "
        "the true one)\n\n| architecture | blocks |",
        length);
    for (const std::string& c : columns) {
        std::printf(" %s |", c.c_str());
    }
    std::printf("\n|---|---:|");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::printf("---:|");
    }
    std::printf("\n");
    std::uint64_t right = 0;
    std::uint64_t all = 0;
    for (const std::string& truth : columns) {
        const auto it = rows.find(truth);
        if (it == rows.end()) {
            continue;
        }
        std::uint64_t total = 0;
        for (const auto& [named, count] : it->second) {
            total += count;
        }
        std::printf("| %s | %llu |", truth.c_str(), static_cast<unsigned long long>(total));
        for (const std::string& c : columns) {
            const auto n = it->second.find(c);
            if (n == it->second.end()) {
                std::printf(" |");
            } else {
                std::printf(c == truth ? " **%.1f** |" : " %.1f |",
                            100.0 * static_cast<double>(n->second) / static_cast<double>(total));
            }
        }
        std::printf("\n");
        all += total;
        const auto hit = it->second.find(truth);
        right += hit == it->second.end() ? 0 : hit->second;
    }
    std::printf(
        "\n- %zu-byte blocks of code: architecture named right in %.1f%% of %llu blocks over %zu "
        "architectures\n",
        length, all == 0 ? 0.0 : 100.0 * static_cast<double>(right) / static_cast<double>(all),
        static_cast<unsigned long long>(all), rows.size());
}

std::uint64_t Total(const Row& row) {
    std::uint64_t total = 0;
    for (const auto& [verdict, count] : row) {
        total += count;
    }
    return total;
}

std::uint64_t Count(const Row& row, Verdict v) {
    const auto it = row.find(v);
    return it == row.end() ? 0 : it->second;
}

// The verdicts that count as right for a true class. Compressed and random are one group for the headline
// figure; the matrix shows them apart.
bool Right(const std::string& label, Verdict v, bool groupHighEntropy) {
    const std::string name(kestrel::stats::VerdictName(v));
    if (groupHighEntropy && (label == "compressed" || label == "random")) {
        return v == Verdict::kCompressed || v == Verdict::kRandom;
    }
    return name == label;
}

double Percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

void PrintMatrix(const std::string& title, const std::vector<Input>& inputs, const std::vector<Row>& rows) {
    std::printf("\n%s\n\n| class | kind | blocks |", title.c_str());
    for (Verdict v : kestrel::stats::kAllVerdicts) {
        std::printf(" %s |", std::string(kestrel::stats::VerdictName(v)).c_str());
    }
    std::printf("\n|---|---|---:|");
    for (std::size_t i = 0; i < std::size(kestrel::stats::kAllVerdicts); ++i) {
        std::printf("---:|");
    }
    std::printf("\n");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::uint64_t total = Total(rows[i]);
        if (total == 0) {
            continue;
        }
        std::printf("| %s | %s | %llu |", inputs[i].label.c_str(), inputs[i].kind.c_str(),
                    static_cast<unsigned long long>(total));
        for (Verdict v : kestrel::stats::kAllVerdicts) {
            const std::uint64_t n = Count(rows[i], v);
            if (n == 0) {
                std::printf(" |");
            } else {
                const bool right = Right(inputs[i].label, v, false);
                std::printf(right ? " **%.1f** |" : " %.1f |", Percent(n, total));
            }
        }
        std::printf("\n");
    }
}

// The share of blocks judged right among the inputs whose class is in `labels`.
double Accuracy(const std::vector<Input>& inputs, const std::vector<Row>& rows,
                const std::vector<std::string>& labels, bool groupHighEntropy, std::uint64_t& blocks) {
    std::uint64_t right = 0;
    blocks = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (std::find(labels.begin(), labels.end(), inputs[i].label) == labels.end()) {
            continue;
        }
        for (const auto& [verdict, count] : rows[i]) {
            blocks += count;
            right += Right(inputs[i].label, verdict, groupHighEntropy) ? count : 0;
        }
    }
    return Percent(right, blocks);
}

}  // namespace

int main(int argc, char** argv) {
    const bool files = argc == 3 && std::string(argv[1]) == "--files";
    if (argc != 2 && !files) {
        std::fprintf(
            stderr, "usage: kestrel-calibrate [--files] CORPUS_DIR (built by calibration/build-corpus.sh)\n");
        return 2;
    }
    const char* root = argv[argc - 1];
    const std::vector<Input> read = ReadCorpus(root);
    if (read.empty()) {
        std::fprintf(stderr, "kestrel-calibrate: no .bin files under %s\n", root);
        return 1;
    }
    const std::vector<Input> inputs = files ? std::vector<Input>() : Grouped(read);
    const std::vector<Input>& rowsOf = files ? read : inputs;
    const std::vector<std::pair<std::size_t, std::string>> lengths = {
        {256, "256 B blocks"}, {4096, "4 KiB blocks"}, {65536, "64 KiB blocks"}, {0, "whole files"}};
    std::map<std::size_t, std::vector<Row>> results;
    for (const auto& [length, title] : lengths) {
        std::vector<Row>& rows = results[length];
        for (const Input& input : rowsOf) {
            rows.push_back(JudgeBlocks(input, length));
        }
        PrintMatrix("Verdicts of " + title + " (percent of each kind's blocks; bold: the true class)", rowsOf,
                    rows);
    }
    std::printf("\nFigures\n\n");
    const std::vector<std::string> classes = {"padding", "text",  "code",       "data",
                                              "encoded", "empty", "compressed", "random"};
    for (const auto& [length, title] : lengths) {
        std::uint64_t blocks = 0;
        const double accuracy = Accuracy(rowsOf, results[length], classes, false, blocks);
        const double grouped = Accuracy(rowsOf, results[length], classes, true, blocks);
        std::printf(
            "- %s: %.1f%% of %llu blocks judged their full class right (%.1f%% with compressed and random as "
            "one class)\n",
            title.c_str(), accuracy, static_cast<unsigned long long>(blocks), grouped);
    }
    for (const auto& [length, title] : lengths) {
        const std::vector<Row>& rows = results[length];
        // Balanced accuracy of compressed against random among the blocks of both, with and without xz.
        for (const bool withXz : {true, false}) {
            std::uint64_t counts[2][2] = {};  // [true random][judged random], of blocks judged either
            for (std::size_t i = 0; i < rowsOf.size(); ++i) {
                const bool isRandom = rowsOf[i].label == "random";
                if (!isRandom && rowsOf[i].label != "compressed") {
                    continue;
                }
                if (!withXz && rowsOf[i].kind.rfind("xz", 0) == 0) {
                    continue;
                }
                counts[isRandom][0] += Count(rows[i], Verdict::kCompressed);
                counts[isRandom][1] += Count(rows[i], Verdict::kRandom);
                // Blocks of either class judged anything else count against their class.
                const std::uint64_t other =
                    Total(rows[i]) - Count(rows[i], Verdict::kCompressed) - Count(rows[i], Verdict::kRandom);
                counts[isRandom][isRandom ? 0 : 1] += other;
            }
            const double compressedRecall = Percent(counts[0][0], counts[0][0] + counts[0][1]);
            const double randomRecall = Percent(counts[1][1], counts[1][0] + counts[1][1]);
            std::printf(
                "- %s: compressed told from random, balanced %.1f%% (compressed %.1f%% of %llu, random "
                "%.1f%% of %llu)%s\n",
                title.c_str(), 0.5 * (compressedRecall + randomRecall), compressedRecall,
                static_cast<unsigned long long>(counts[0][0] + counts[0][1]), randomRecall,
                static_cast<unsigned long long>(counts[1][0] + counts[1][1]), withXz ? "" : ", xz aside");
        }
        std::uint64_t randomBlocks = 0;
        std::uint64_t randomWrong = 0;
        std::uint64_t lowBlocks = 0;
        std::uint64_t lowHigh = 0;
        for (std::size_t i = 0; i < rowsOf.size(); ++i) {
            const std::uint64_t high =
                Count(rows[i], Verdict::kCompressed) + Count(rows[i], Verdict::kRandom);
            if (rowsOf[i].label == "random") {
                randomBlocks += Total(rows[i]);
                randomWrong += Total(rows[i]) - Count(rows[i], Verdict::kRandom);
            } else if (rowsOf[i].label != "compressed") {
                lowBlocks += Total(rows[i]);
                lowHigh += high;
            }
        }
        std::printf(
            "- %s: random blocks called anything else %.2f%% of %llu; other blocks called compressed or "
            "random %.2f%% of %llu\n",
            title.c_str(), Percent(randomWrong, randomBlocks), static_cast<unsigned long long>(randomBlocks),
            Percent(lowHigh, lowBlocks), static_cast<unsigned long long>(lowBlocks));
    }
    for (const std::size_t length : {std::size_t{4096}, std::size_t{65536}}) {
        PrintArchitectures(NameArchitectures(read, length), length);
    }
    return 0;
}
