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

// The row a file counts in: its class for code and text, else the kind of input before its source
// ("gzip-text" and "gzip-code" are both "gzip").
std::string Group(const std::string& label, const std::string& kind) {
    if (label == "code" || label == "text") {
        return label;
    }
    return kind.substr(0, kind.find('-'));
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

// The share of the named kinds' blocks with the verdict.
double KindShare(const std::vector<Input>& inputs, const std::vector<Row>& rows, const std::string& prefix,
                 Verdict v, std::uint64_t& blocks) {
    std::uint64_t hits = 0;
    blocks = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].kind.rfind(prefix, 0) == 0) {
            blocks += Total(rows[i]);
            hits += Count(rows[i], v);
        }
    }
    return Percent(hits, blocks);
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
    const std::vector<std::string> headline = {"padding", "text", "code", "compressed", "random"};
    for (const auto& [length, title] : lengths) {
        std::uint64_t blocks = 0;
        const double accuracy = Accuracy(rowsOf, results[length], headline, true, blocks);
        std::printf("- %s: %.1f%% of %llu padding, text, code and compressed-or-random blocks judged right\n",
                    title.c_str(), accuracy, static_cast<unsigned long long>(blocks));
    }
    for (const auto& [length, title] : lengths) {
        for (const char* kind : {"zlib", "gzip", "bzip2", "zstd3", "zstd19", "xz"}) {
            std::uint64_t blocks = 0;
            const double share = KindShare(rowsOf, results[length], kind, Verdict::kCompressed, blocks);
            std::printf("- %s: %s output told apart from random in %.1f%% of %llu blocks\n", title.c_str(),
                        kind, share, static_cast<unsigned long long>(blocks));
        }
        std::uint64_t blocks = 0;
        const double share = KindShare(rowsOf, results[length], "aes", Verdict::kRandom, blocks);
        std::printf("- %s: AES-CTR output judged random in %.1f%% of %llu blocks\n", title.c_str(), share,
                    static_cast<unsigned long long>(blocks));
    }
    return 0;
}
