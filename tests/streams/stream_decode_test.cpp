// Trial decoding of what the real compressors write: the whole stream found and its exact length told, a cut
// or damaged stream never taken for complete, the caps on output, input and memory holding, and random bytes
// never confirmed as a stream.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "streams/stream_decode.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"

namespace kestrel::streams {
namespace {

using testing::Bytes;
using testing::Found;
using testing::Quoted;
using testing::ReadBytes;
using testing::Shell;
using testing::TempDir;

// A compressor's command line, reading stdin and writing the stream to stdout: the size is not known ahead,
// as in a pipe, so that the encoders do not shrink their windows to fit it.
struct Compressor {
    StreamFormat format;
    std::string program;
    std::string arguments;
};

const std::string kPython = KESTREL_PYTHON3;
const std::string kZlibScript =
    " -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))'";
const std::string kDeflateScript =
    " -c 'import sys, zlib; c = zlib.compressobj(9, zlib.DEFLATED, -15); "
    "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush())'";

const std::vector<Compressor>& Compressors() {
    static const std::vector<Compressor> compressors{
        {StreamFormat::kGzip, KESTREL_GZIP, "-n -c"},          {StreamFormat::kZlib, kPython, kZlibScript},
        {StreamFormat::kDeflate, kPython, kDeflateScript},     {StreamFormat::kXz, KESTREL_XZ, "-c"},
        {StreamFormat::kLzma, KESTREL_XZ, "--format=lzma -c"}, {StreamFormat::kZstd, KESTREL_ZSTD, "-q -c"},
        {StreamFormat::kBzip2, KESTREL_BZIP2, "-c"},           {StreamFormat::kLz4, KESTREL_LZ4, "-q -c"},
        {StreamFormat::kBrotli, KESTREL_BROTLI, "-c"},
    };
    return compressors;
}

bool Headerless(StreamFormat format) {
    return format == StreamFormat::kDeflate || format == StreamFormat::kBrotli;
}

// Text-like bytes that compress well but not to nothing, longer than the decoder's chunks.
Bytes Words(std::size_t count) {
    static const char* const kWords[] = {"entropy ", "section ", "kestrel ", "0x4000 ", "\n",
                                         "packed ",  "UPX0 ",    "overlay ", "\177ELF", "random "};
    std::mt19937 generator(7);
    Bytes bytes;
    while (bytes.size() < count) {
        const std::string word = kWords[generator() % std::size(kWords)];
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    bytes.resize(count);
    return bytes;
}

Bytes Compress(const Compressor& compressor, const TempDir& dir, const Bytes& plain,
               const std::string& extra = "") {
    const std::string in = dir.Write("plain", plain);
    const std::string out = dir.File("packed");
    const testing::ShellResult run = Shell(Quoted(compressor.program) + " " + compressor.arguments + " " +
                                           extra + " < " + Quoted(in) + " > " + Quoted(out));
    EXPECT_TRUE(Found(compressor.program) && run.ok) << compressor.program << ": " << run.output;
    return ReadBytes(out);
}

void PrintTo(const Compressor& compressor, std::ostream* out) {
    *out << StreamFormatName(compressor.format);
}

class RealCompressor : public ::testing::TestWithParam<Compressor> {};

std::string Name(const ::testing::TestParamInfo<Compressor>& info) {
    return std::string(StreamFormatName(info.param.format));
}

// Placed after other bytes and followed by more, the stream is decoded whole: its own length, every byte.
TEST_P(RealCompressor, DecodesTheWholeStreamAndTellsItsLength) {
    TempDir dir;
    const Bytes plain = Words(300 * 1024);
    const Bytes packed = Compress(GetParam(), dir, plain);
    ASSERT_FALSE(packed.empty());
    Bytes file;
    file.reserve(37 + packed.size() + 100);
    file.insert(file.end(), 37, 0xAA);
    file.insert(file.end(), packed.begin(), packed.end());
    file.insert(file.end(), 100, 0x55);

    DecodeLimits limits;
    limits.keepOutput = plain.size() + 1;
    const StreamDecode decode = TrialDecode(ByteView(file), 37, GetParam().format, limits);
    EXPECT_EQ(decode.end, StreamEnd::kComplete);
    EXPECT_EQ(decode.offset, 37u);
    EXPECT_EQ(decode.inputSize, packed.size());
    EXPECT_EQ(decode.decodedSize, plain.size());
    EXPECT_TRUE(decode.decoded == plain);
    EXPECT_TRUE(decode.Confirmed());
    EXPECT_FALSE(decode.AtLeast());

    // Found from its header alone, except the formats that have none.
    EXPECT_EQ(HeaderMatches(ByteView(file), 37, GetParam().format), !Headerless(GetParam().format));
    const std::optional<StreamDecode> found = FindStream(ByteView(file), 37, DecodeLimits{});
    ASSERT_EQ(found.has_value(), !Headerless(GetParam().format));
    if (found) {
        EXPECT_EQ(found->format, GetParam().format);
        EXPECT_EQ(found->inputSize, packed.size());
        EXPECT_TRUE(found->decoded.empty()) << "nothing kept unless asked for";
    }
}

// A stream cut short is a lower bound, never complete; one with a byte changed is refused where the format
// carries a check.
TEST_P(RealCompressor, ACutOrDamagedStreamIsNeverComplete) {
    TempDir dir;
    const Bytes plain = Words(300 * 1024);
    const Bytes packed = Compress(GetParam(), dir, plain);
    ASSERT_GT(packed.size(), 64u);
    const Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    const StreamDecode partial = TrialDecode(ByteView(cut), 0, GetParam().format, DecodeLimits{});
    EXPECT_EQ(partial.end, StreamEnd::kTruncated);
    EXPECT_LT(partial.decodedSize, plain.size());
    EXPECT_LE(partial.inputSize, cut.size());
    EXPECT_TRUE(partial.AtLeast());

    const StreamFormat format = GetParam().format;
    if (format != StreamFormat::kDeflate && format != StreamFormat::kBrotli &&
        format != StreamFormat::kLzma) {
        Bytes damaged = packed;
        damaged[packed.size() * 3 / 4] ^= 0x10;
        const StreamDecode refused = TrialDecode(ByteView(damaged), 0, format, DecodeLimits{});
        EXPECT_EQ(refused.end, StreamEnd::kDamaged);
        EXPECT_FALSE(refused.Confirmed());
    }
}

// A bomb stops at the output cap: the decoded size is what was produced, flagged as a lower bound, and only
// the bytes asked for are kept.
TEST_P(RealCompressor, ABombStopsAtTheOutputCap) {
    TempDir dir;
    const Bytes packed = Compress(GetParam(), dir, Bytes(16 << 20, 0));
    ASSERT_FALSE(packed.empty());
    ASSERT_LT(packed.size(), std::size_t{1} << 20);
    DecodeLimits limits;
    limits.maxOutput = 1 << 20;
    limits.keepOutput = 1000;
    const StreamDecode decode = TrialDecode(ByteView(packed), 0, GetParam().format, limits);
    EXPECT_EQ(decode.end, StreamEnd::kOutputCap);
    EXPECT_EQ(decode.decodedSize, limits.maxOutput);
    EXPECT_TRUE(decode.AtLeast());
    EXPECT_EQ(decode.decoded, Bytes(1000, 0));
    EXPECT_LE(decode.inputSize, packed.size());
}

// The input cap stops a long stream after that many bytes read.
TEST_P(RealCompressor, TheInputCapHolds) {
    TempDir dir;
    const Bytes packed = Compress(GetParam(), dir, testing::Noise(256 * 1024));
    DecodeLimits limits;
    limits.maxInput = 4096;
    const StreamDecode decode = TrialDecode(ByteView(packed), 0, GetParam().format, limits);
    EXPECT_EQ(decode.end, StreamEnd::kInputCap);
    EXPECT_LE(decode.inputSize, limits.maxInput);
}

INSTANTIATE_TEST_SUITE_P(Streams, RealCompressor, ::testing::ValuesIn(Compressors()), Name);

// A stream whose window needs more memory than allowed is refused before it allocates it.
TEST(StreamMemory, AWindowLargerThanTheCapIsRefused) {
    TempDir dir;
    const std::vector<std::pair<Compressor, std::string>> wide{
        {{StreamFormat::kXz, KESTREL_XZ, "-c"}, "-9"},
        {{StreamFormat::kLzma, KESTREL_XZ, "--format=lzma -c"}, "-9"},
        {{StreamFormat::kZstd, KESTREL_ZSTD, "-q -c"}, "--long=27"},
    };
    for (const auto& [compressor, option] : wide) {
        const Bytes packed = Compress(compressor, dir, Words(4096), option);
        DecodeLimits limits;
        limits.maxMemory = 4 << 20;
        const StreamDecode decode = TrialDecode(ByteView(packed), 0, compressor.format, limits);
        EXPECT_EQ(decode.end, StreamEnd::kDamaged) << StreamFormatName(compressor.format) << " " << option;
        EXPECT_EQ(decode.decodedSize, 0u);
        EXPECT_EQ(TrialDecode(ByteView(packed), 0, compressor.format, DecodeLimits{}).end,
                  StreamEnd::kComplete);
    }
}

// Random bytes hold headers by chance (a zlib header about once in 2000 offsets); none of them is confirmed.
TEST(StreamEvidence, RandomBytesAreNeverAStream) {
    std::mt19937_64 generator(2027);
    Bytes random(4 << 20);
    for (std::uint8_t& byte : random) {
        byte = static_cast<std::uint8_t>(generator());
    }
    const ByteView bytes(random);
    std::size_t headers = 0;
    for (std::uint64_t offset = 0; offset < random.size(); ++offset) {
        headers += HeaderMatches(bytes, offset, StreamFormat::kZlib) ? 1 : 0;
        const std::optional<StreamDecode> found = FindStream(bytes, offset, DecodeLimits{});
        ASSERT_FALSE(found.has_value()) << "a " << StreamFormatName(found->format) << " stream at " << offset;
    }
    EXPECT_GT(headers, 1000u) << "the trial decodes ran";
}

// Read through a positioned reader, as a file is, the stream decodes the same as from memory.
TEST(StreamInput, APositionedReaderGivesTheSameDecode) {
    TempDir dir;
    const Bytes plain = Words(200 * 1024);
    const Bytes packed = Compress(Compressors()[0], dir, plain);
    std::size_t reads = 0;
    const ReadAt view = ViewReader(ByteView(packed));
    const ReadAt read = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
        ++reads;
        return view(offset, into);
    };
    const std::optional<StreamDecode> found = FindStream(read, 0, DecodeLimits{});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->end, StreamEnd::kComplete);
    EXPECT_EQ(found->inputSize, packed.size());
    EXPECT_EQ(found->decodedSize, plain.size());
    EXPECT_LE(reads, 2 + packed.size() / 4096) << "read in chunks, not byte by byte";
}

}  // namespace
}  // namespace kestrel::streams
