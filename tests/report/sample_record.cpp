/*
 * Builds a synthetic ELF-like file image and, beside it, the JSON record a scan of that image
 * would give, for tests that need both. The bytes are laid down first, from generators that each
 * imitate one kind of content; a table of parts then names the same ranges, and a loop turns each
 * row into a region. Entropies and statistics are measured from the finished bytes, while
 * verdicts, reasons and findings are fixed strings. A change to the layout therefore has to be
 * made in the byte writes, the table and the findings together.
 */
#include "tests/report/sample_record.h"

#include <cmath>
#include <vector>

#include "core/byte_entropy.h"

namespace kestrel::testing {
namespace {

using nlohmann::json;

// One row of the region table. Offset and size are in file bytes and also supply the region's
// address and virtual size. The verdict and reason reach the record only when verdicts are asked
// for.
struct Part {
    const char* kind;
    const char* name;
    std::uint64_t offset;
    std::uint64_t size;
    const char* verdict;
    const char* reason;
};

// Bytes that read like machine code: a small alphabet of opcodes and operands, entropy about 5.5.
Bytes CodeLike(std::size_t count) {
    static const std::uint8_t kAlphabet[] = {0x48, 0x89, 0x8B, 0xE8, 0xC3, 0x55, 0x5D, 0x83, 0xEC, 0x45, 0xF8,
                                             0x00, 0x01, 0x0F, 0x84, 0x85, 0x74, 0x75, 0xFF, 0x24, 0x10, 0x08,
                                             0x31, 0xC0, 0x4C, 0x8D, 0x05, 0x15, 0xB8, 0xBF, 0xBE, 0x90};
    Bytes noise = Noise(count, 99);
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The table has 32 entries, so the remainder keeps the low five bits, into which the shift
        // has folded the top three. For example, 0xE3 ^ 0x07 = 0xE4, and 0xE4 % 32 = 4 picks 0xC3.
        bytes[i] = kAlphabet[(noise[i] ^ (noise[i] >> 5)) % sizeof kAlphabet];
    }
    return bytes;
}

Bytes TextLike(std::size_t count) {
    static const char kText[] = "kestrel measures how random the bytes of an executable are; ";
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Leaving out the terminating zero keeps the repeated sentence printable from end to end.
        bytes[i] = static_cast<std::uint8_t>(kText[i % (sizeof kText - 1)]);
    }
    return bytes;
}

Bytes Base64Like(std::size_t count) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes noise = Noise(count, 5);
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // 64 is written out because sizeof would count the terminating zero as a 65th digit. It
        // divides 256, so each digit stands for exactly four byte values.
        bytes[i] = static_cast<std::uint8_t>(kDigits[noise[i] % 64]);
    }
    return bytes;
}

Bytes TableLike(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Bytes 0, 4, 8 and so on count 0, 1, 2 up to 199 and start again; the three between are
        // zero. At i = 804 the value is 201 % 200 = 1.
        bytes[i] = static_cast<std::uint8_t>(i % 4 == 0 ? (i / 4) % 200 : 0);
    }
    return bytes;
}

double Entropy(const Bytes& bytes, std::uint64_t offset, std::uint64_t size) {
    return ByteEntropy(bytes.data() + offset, static_cast<std::uint32_t>(size));
}

// The range must lie inside bytes and must not be empty, since size is a divisor below. The
// smallest range passed in is the single byte of .tiny.
json Statistics(const Bytes& bytes, std::uint64_t offset, std::uint64_t size) {
    std::uint64_t counts[256] = {};
    double sum = 0.0;
    for (std::uint64_t i = offset; i < offset + size; ++i) {
        ++counts[bytes[i]];
        sum += bytes[i];
    }
    const double expected = static_cast<double>(size) / 256.0;
    double chi = 0.0;
    int distinct = 0;
    std::uint64_t most = 0;
    for (const std::uint64_t c : counts) {
        // Chi-square against a flat distribution, where each value would occur size / 256 times.
        // For the 4096 zeros of .pad that is 16, so the sum is 4080 * 4080 / 16 + 255 * 16 =
        // 1044480.
        chi += (static_cast<double>(c) - expected) * (static_cast<double>(c) - expected) / expected;
        distinct += c != 0 ? 1 : 0;
        most = std::max(most, c);
    }
    return {{"mean", sum / static_cast<double>(size)},
            {"chi_square", chi},
            {"distinct", distinct},
            {"min_entropy", -std::log2(static_cast<double>(most) / static_cast<double>(size))}};
}

}  // namespace

SampleFile MakeSample(const std::string& path, SampleOptions options) {
    SampleFile sample;
    Bytes& bytes = sample.bytes;
    // Starting from zeros supplies the content of .pad and of the gap between .tiny and .text,
    // which nothing below writes.
    bytes = Repeat(0x1A000, 0);
    PutBytes(bytes, 0, TableLike(0x400));
    PutBytes(bytes, kSampleTinyOffset, {0x7F});
    PutBytes(bytes, kSampleTextOffset,
             options.packed ? Noise(kSampleTextSize, 1234) : CodeLike(kSampleTextSize));
    // The spike lies inside .text, so it must be written after it or the code bytes would cover
    // it.
    PutBytes(bytes, kSampleSpikeOffset, Noise(0x100, 77));
    PutBytes(bytes, 0x9000, TextLike(0x2000));
    PutBytes(bytes, 0xC000, Noise(0x8000, 4321));
    PutBytes(bytes, 0x14000, TableLike(0x4000));
    PutBytes(bytes, 0x18000, Base64Like(0x2000));

    const char* textVerdict = options.packed ? "random" : "code";
    const char* textReason = options.packed ? "chi-square p above 0.01 and entropy within 0.01 of random"
                                            : "opcode bytes frequent; entropy 5 to 6.5";
    // LOAD overlaps the sections: it runs from 0x1000 to 0x14000, from .text through .packed, and
    // stops where .data begins.
    const std::vector<Part> parts = {
        {"header", "headers", 0, 0x400, "data", "structured: every fourth byte varies"},
        {"section", ".tiny", kSampleTinyOffset, 1, "data", "one byte"},
        {"section", ".text", kSampleTextOffset, kSampleTextSize, textVerdict, textReason},
        {"section", ".rodata", 0x9000, 0x2000, "text", "printable ASCII only"},
        {"section", ".pad", 0xB000, 0x1000, "padding", "one byte value"},
        {"section", ".packed", 0xC000, 0x8000, "random",
         "chi-square p above 0.01 and entropy within 0.01 of random"},
        {"section", ".data", 0x14000, 0x4000, "data", "structured: every fourth byte varies"},
        {"segment", "LOAD", kSampleTextOffset, 0x13000, "compressed", "high entropy, not random"},
        {"overlay", "overlay", 0x18000, 0x2000, "encoded", "64 distinct printable values"},
    };
    json regions = json::array();
    for (const Part& part : parts) {
        json region = {{"kind", part.kind},
                       {"name", part.name},
                       {"offset", part.offset},
                       {"size", part.size},
                       {"address", 0x400000 + part.offset},
                       {"vsize", part.size},
                       {"entropy", Entropy(bytes, part.offset, part.size)},
                       {"truncated", false}};
        if (options.verdicts) {
            region["verdict"] = part.verdict;
            region["reasons"] = {part.reason};
            region["statistics"] = Statistics(bytes, part.offset, part.size);
            json segments = json::array();
            // The name is a C string, so it is wrapped in std::string to compare text rather than
            // pointers. A packed .text is random throughout and takes the single-segment branch
            // instead.
            if (std::string(part.name) == ".text" && !options.packed) {
                // Ends are exclusive and each segment starts where the last one ended: 0x1000 to
                // 0x5000, 0x5000 to 0x5100, then 0x5100 to 0x9000.
                segments.push_back(
                    {{"start", part.offset}, {"end", kSampleSpikeOffset}, {"verdict", "code"}});
                segments.push_back({{"start", kSampleSpikeOffset},
                                    {"end", kSampleSpikeOffset + 0x100},
                                    {"verdict", "random"}});
                segments.push_back({{"start", kSampleSpikeOffset + 0x100},
                                    {"end", part.offset + part.size},
                                    {"verdict", "code"}});
            } else if (std::string(part.kind) != "segment") {
                // Other regions are one segment with the region's own verdict. LOAD is left with
                // an empty array.
                segments.push_back(
                    {{"start", part.offset}, {"end", part.offset + part.size}, {"verdict", part.verdict}});
            }
            for (json& segment : segments) {
                const std::uint64_t start = segment["start"];
                segment["entropy"] = Entropy(bytes, start, segment["end"].get<std::uint64_t>() - start);
            }
            region["segments"] = std::move(segments);
        }
        regions.push_back(std::move(region));
    }
    sample.record = {{"path", path},
                     {"status", "ok"},
                     {"size", bytes.size()},
                     {"entropy", Entropy(bytes, 0, bytes.size())},
                     {"slices",
                      {{{"format", "ELF64"},
                        {"machine", "x86-64"},
                        {"endian", "little"},
                        {"offset", 0},
                        {"size", bytes.size()},
                        {"regions", std::move(regions)}}}},
                     {"warnings", json::array()}};
    if (options.verdicts) {
        sample.record["verdict"] = options.packed ? "random" : "compressed";
        sample.record["reasons"] = {options.packed ? "a random section holds most of the file's code"
                                                   : "a quarter of the file is random"};
        // .packed is random and nothing explains it; .rodata stands in for one the format explains.
        sample.record["findings"] = {{{"offset", 0xC000},
                                      {"size", 0x8000},
                                      {"verdict", "random"},
                                      {"expected", false},
                                      {"what", ".packed"},
                                      {"why", "32.0 KiB of random-looking bytes at 0xC000 in .packed"}},
                                     {{"offset", 0x9000},
                                      {"size", 0x2000},
                                      {"verdict", "compressed"},
                                      {"expected", true},
                                      {"what", ".rodata"},
                                      {"why", "8.0 KiB of compressed-looking bytes at 0x9000 in .rodata"}}};
    }
    return sample;
}

}  // namespace kestrel::testing
