// The trial decoder over any bytes as every format: it stops within its caps, keeps what it was asked to,
// says the truth about where it stopped, and a confirmed stream is one whose header matches.
#include "fuzz/fuzz_check.h"
#include "fuzz/harness.h"
#include "streams/stream_decode.h"

namespace kestrel::fuzz {

// Decodes the input from offset 0 as each format in turn, whatever its header says, then searches
// the first offsets for streams. Both passes share one set of limits.
void FuzzStreams(std::span<const std::uint8_t> input) {
    using streams::StreamFormat;
    static constexpr StreamFormat kFormats[] = {
        StreamFormat::kGzip,  StreamFormat::kZlib, StreamFormat::kDeflate,
        StreamFormat::kXz,    StreamFormat::kLzma, StreamFormat::kZstd,
        StreamFormat::kBzip2, StreamFormat::kLz4,  StreamFormat::kBrotli};
    streams::DecodeLimits limits;
    // About half the input, so that long streams meet the input cap: 10 bytes give a cap of 6. An
    // empty input still gets a cap of 1, more than it holds, which is why the consumed size is
    // also checked against the input's.
    limits.maxInput = input.size() / 2 + 1;
    limits.maxOutput = 64 * 1024;
    limits.keepOutput = 100;
    limits.maxMemory = 8 << 20;
    const ByteView bytes(input);
    for (const StreamFormat format : kFormats) {
        const streams::StreamDecode decode = streams::TrialDecode(bytes, 0, format, limits);
        FuzzCheck(decode.format == format && decode.offset == 0, "the decode names its format and offset");
        FuzzCheck(decode.inputSize <= limits.maxInput && decode.inputSize <= input.size(),
                  "the decoder consumed no more than it was given");
        FuzzCheck(decode.decodedSize <= limits.maxOutput, "the output cap holds");
        // The decoded size counts past what is kept: 5000 decoded bytes leave 100 here, 30 leave
        // all 30.
        FuzzCheck(decode.decoded.size() == std::min<std::uint64_t>(decode.decodedSize, limits.keepOutput),
                  "the decoded bytes kept are the first ones, up to the cap");
        // Checked one way only: a decode that ends exactly at the cap may report another end.
        FuzzCheck(decode.end != streams::StreamEnd::kOutputCap || decode.decodedSize == limits.maxOutput,
                  "a capped decode stopped at the cap");
        FuzzCheck(decode.end != streams::StreamEnd::kInputCap || decode.inputSize <= limits.maxInput,
                  "an input-capped decode read within the cap");
    }
    // The bound is the smaller of 16 and the input's size, so an empty input tries no offset.
    for (std::uint64_t offset = 0; offset < std::min<std::uint64_t>(input.size(), 16); ++offset) {
        const std::optional<streams::StreamDecode> found = streams::FindStream(bytes, offset, limits);
        // Finding nothing is a valid answer; the other conditions are evaluated only when there is
        // a result.
        FuzzCheck(!found || (found->offset == offset && found->Confirmed() &&
                             streams::HeaderMatches(bytes, offset, found->format)),
                  "a stream found is confirmed and starts with its header");
    }
}

}  // namespace kestrel::fuzz
