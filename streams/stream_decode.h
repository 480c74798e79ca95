#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/byte_view.h"

namespace kestrel::streams {

// The compressed stream formats a trial decode knows. Raw deflate and brotli have no header: they are decoded
// when a caller names them (a zip entry's data, a WOFF2 table), never guessed from the bytes.
enum class StreamFormat : std::uint8_t { kGzip, kZlib, kDeflate, kXz, kLzma, kZstd, kBzip2, kLz4, kBrotli };

// "gzip", "zlib", "deflate", "xz", "lzma", "zstd", "bzip2", "lz4", "brotli".
std::string_view StreamFormatName(StreamFormat format);

// Why a trial decode stopped.
enum class StreamEnd : std::uint8_t {
    kComplete,   // the stream's own end was reached and the checks it carries held
    kOutputCap,  // DecodeLimits::maxOutput bytes were decoded: the stream holds at least that many (a bomb
                 // stops here)
    kInputCap,   // DecodeLimits::maxInput bytes were read without reaching the end
    kTruncated,  // the bytes ended before the stream did
    kDamaged,    // the decoder refused the bytes (or needed more memory than allowed) after decodedSize bytes
};

// What one trial decode may cost. Work is proportional to the input read plus the output produced, both
// capped here; memory is the decoder's window (capped by maxMemory) plus the output kept.
struct DecodeLimits {
    std::uint64_t maxInput = std::uint64_t{1} << 30;
    std::uint64_t maxOutput = std::uint64_t{64} << 20;
    std::uint64_t keepOutput = 0;                        // decoded bytes handed back in StreamDecode::decoded
    std::uint64_t maxMemory = std::uint64_t{128} << 20;  // a decoder needing a larger window stops as damaged
};

struct StreamDecode {
    StreamFormat format = StreamFormat::kGzip;
    std::uint64_t offset = 0;       // where the stream starts in the bytes given
    std::uint64_t inputSize = 0;    // bytes the decoder consumed: the stream's length when complete
    std::uint64_t decodedSize = 0;  // bytes decoded; a lower bound unless the stream is complete
    StreamEnd end = StreamEnd::kDamaged;
    std::vector<std::uint8_t> decoded;  // the first DecodeLimits::keepOutput decoded bytes

    // Enough evidence that the bytes are this stream, for a caller that had only a header to go on: the end
    // reached with the format's checks holding, or at least kConfirmedOutput bytes decoded without a fault
    // before a cap or the end of the bytes. A stream without a check of its own (deflate, brotli, lzma) needs
    // kConfirmedOutput bytes decoded even when complete.
    bool Confirmed() const;
    // The decoded size is a lower bound (the decode stopped before the stream's end).
    bool AtLeast() const { return end != StreamEnd::kComplete; }
};

inline constexpr std::uint64_t kConfirmedOutput = 256;

// A positioned read, as formats::ByteSource::ReadAt: fills into from offset, returns how many bytes arrived
// (fewer at the end of the bytes).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;
// A positioned read of bytes in memory, which must outlive it.
ReadAt ViewReader(ByteView bytes);

// Whether a header of that format starts at offset: the magic and every header field that can be checked
// without decoding. Always false for the headerless formats.
bool HeaderMatches(ByteView bytes, std::uint64_t offset, StreamFormat format);

// Decodes the stream of that format starting at offset, within the limits.
StreamDecode TrialDecode(ByteView bytes, std::uint64_t offset, StreamFormat format,
                         const DecodeLimits& limits);
StreamDecode TrialDecode(const ReadAt& read, std::uint64_t offset, StreamFormat format,
                         const DecodeLimits& limits);

// The bytes a stream's header is judged by: FindStream reads these many at its offset.
inline constexpr std::size_t kHeaderBytes = 16;

// The stream whose header starts at offset and whose trial decode confirms it, or absent.
std::optional<StreamDecode> FindStream(ByteView bytes, std::uint64_t offset, const DecodeLimits& limits);
std::optional<StreamDecode> FindStream(const ReadAt& read, std::uint64_t offset, const DecodeLimits& limits);
// The same for a caller that holds the bytes at offset already (kHeaderBytes of them, fewer where the bytes
// end): nothing is read unless a header matches.
std::optional<StreamDecode> FindStream(const ReadAt& read, std::uint64_t offset, ByteView header,
                                       const DecodeLimits& limits);

}  // namespace kestrel::streams
