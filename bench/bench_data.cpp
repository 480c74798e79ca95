/*
 * Generates repeatable sample bytes for the benchmarks and can put them in a temporary file.
 * MakeData seeds one generator and passes it by reference through Append to the code for each
 * shape, so an added or removed draw can change the bytes that follow. Each routine appends
 * exactly the size asked for to the same vector, which lets MakeData join stretches of different
 * kinds. BenchFile ties a file's life to an object's.
 */
#include "bench_data.h"

#include <array>
#include <fstream>
#include <random>
#include <system_error>

namespace kestrel::bench {
namespace {

// The strings of a program: messages, format strings, paths and names.
constexpr std::array<const char*, 64> kWords = {
    "the",     "of",          "and",     "to",       "in",        "a",         "is",       "file",
    "cannot",  "be",          "opened",  "for",      "reading",   "section",   "header",   "data",
    "address", "length",      "value",   "invalid",  "parameter", "Windows",   "System32", "kernel32.dll",
    "user32",  "%s",          "%d",      "0x%08X",   "Error",     "Warning",   "(null)",   "Copyright",
    "(C)",     "Corporation", "version", "1.0.0.1",  "Unknown",   "exception", "occurred", "at",
    "memory",  "allocation",  "failed",  "please",   "try",       "again",     "later",    "Press",
    "any",     "key",         "to",      "continue", "Settings",  "Options",   "Help",     "About",
    "Open",    "Save",        "As...",   "Exit",     "Cancel",    "OK",        "\\",       "C:"};

void AppendText(std::vector<std::uint8_t>& out, std::size_t size, std::mt19937_64& random) {
    const std::size_t end = out.size() + size;
    bool sentenceStart = true;
    while (out.size() < end) {
        const char* word = kWords[random() % kWords.size()];
        for (const char* c = word; *c != '\0' && out.size() < end; ++c) {
            const bool capital = sentenceStart && c == word && *c >= 'a' && *c <= 'z';
            out.push_back(static_cast<std::uint8_t>(capital ? *c - 'a' + 'A' : *c));
        }
        sentenceStart = false;
        if (out.size() < end) {
            // Of 24 outcomes, 2 end a sentence, 1 each gives a zero byte, a digit, a punctuation
            // mark or a line break, and the other 18 leave a plain space.
            const auto r = random() % 24;
            if (r < 2) {
                out.push_back(static_cast<std::uint8_t>(r == 0 ? '.' : '!'));
                sentenceStart = true;
            } else if (r == 2) {
                out.push_back(0);  // the end of one string, the start of the next
                sentenceStart = true;
                continue;
            } else if (r == 3) {
                out.push_back(static_cast<std::uint8_t>("0123456789"[random() % 10]));
            } else if (r == 4) {
                out.push_back(static_cast<std::uint8_t>(",;:-'\"()"[random() % 8]));
            } else if (r == 5) {
                out.push_back('\r');
                out.push_back('\n');
                continue;
            }
            out.push_back(' ');
        }
    }
    // The last separator can be two bytes with room for one, so the text may run one byte past
    // end; the cut restores the exact size.
    out.resize(end);
}

// x86-like: prologues, moves with small displacements, calls with random targets, returns and padding.
void AppendCode(std::vector<std::uint8_t>& out, std::size_t size, std::mt19937_64& random) {
    const std::size_t end = out.size() + size;
    while (out.size() < end) {
        std::vector<std::uint8_t> piece;
        switch (random() % 5) {
            case 0:
                piece = {0x55, 0x8B, 0xEC, 0x83, 0xEC, static_cast<std::uint8_t>(random() % 64 * 4)};
                break;
            case 1:
                piece = {0x8B, 0x45, static_cast<std::uint8_t>(0xF0 + random() % 16)};
                break;
            case 2:
                piece = {0xE8, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), 0xFF,
                         0xFF};
                break;
            case 3:
                piece = {0x89, 0x4D, 0xFC, 0x33, 0xC0};
                break;
            default:
                piece = {0x5D, 0xC3, 0xCC, 0xCC, 0x00, 0x00};
                break;
        }
        // The last piece is cut at end, possibly in its middle, to keep the size exact.
        for (std::size_t i = 0; i < piece.size() && out.size() < end; ++i) {
            out.push_back(piece[i]);
        }
    }
}

void Append(Shape shape, std::vector<std::uint8_t>& out, std::size_t size, std::mt19937_64& random) {
    switch (shape) {
        case Shape::kRandom:
            for (std::size_t i = 0; i < size; ++i) {
                out.push_back(static_cast<std::uint8_t>(random()));
            }
            break;
        case Shape::kZeros:
            out.resize(out.size() + size, 0);
            break;
        case Shape::kText:
            AppendText(out, size, random);
            break;
        // Here kMixed means code-like bytes alone; the mixing is done in MakeData, which passes
        // kMixed down as one of its four kinds.
        case Shape::kMixed:
            AppendCode(out, size, random);
            break;
    }
}

}  // namespace

std::string ShapeName(Shape shape) {
    // Indexed by the enumerator's value, so the order must follow that of Shape.
    constexpr const char* kNames[] = {"random", "zeros", "text", "mixed"};
    return kNames[static_cast<int>(shape)];
}

std::vector<std::uint8_t> MakeData(Shape shape, std::size_t size) {
    // The seed is fixed, and values are reduced by % rather than by a standard distribution, whose
    // algorithm is left to the library, so the bytes do not depend on which library is used.
    std::mt19937_64 random(0x6B657374);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    if (shape != Shape::kMixed) {
        Append(shape, out, size, random);
        return out;
    }
    // Stretches of 1 to 64 KiB, so that windows and graph columns see every kind and the edges between them.
    constexpr std::array<Shape, 4> kKinds = {Shape::kRandom, Shape::kZeros, Shape::kText, Shape::kMixed};
    while (out.size() < size) {
        // Drawn from 1024 to 66559 bytes, then limited to the room left, so the final stretch can
        // be shorter: with 500 bytes to go it is 500.
        const std::size_t stretch = std::min<std::size_t>(1024 + random() % 65536, size - out.size());
        Append(kKinds[random() % kKinds.size()], out, stretch, random);
    }
    return out;
}

const std::vector<std::uint8_t>& LargeMixedBlock() {
    static const std::vector<std::uint8_t> block = MakeData(Shape::kMixed, kLargeBlock);
    return block;
}

BenchFile::BenchFile(const std::string& name, std::span<const std::uint8_t> bytes)
    : path_(std::filesystem::temp_directory_path() / name) {
    // Binary mode keeps newline bytes from being translated. The stream closes as the constructor
    // returns, before a benchmark opens the path; two live objects of one name would share a file.
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

BenchFile::~BenchFile() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace kestrel::bench
