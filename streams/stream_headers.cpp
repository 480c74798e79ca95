// The header checks that come before a trial decode: each format's magic and the fields after it that a
// real encoder always writes within range, so that most random candidates are refused without decoding.
#include <zlib.h>

#include <algorithm>
#include <bit>

#include "streams/stream_decode.h"

namespace kestrel::streams {
namespace {

bool Starts(ByteView head, std::uint64_t at, std::span<const std::uint8_t> magic) {
    const std::optional<ByteView> field = head.Slice(at, magic.size());
    return field && std::equal(magic.begin(), magic.end(), field->span().begin());
}

// Each check reads a header of fixed length taken whole from the bytes, so that no field offset is added to
// the stream's offset.
bool GzipHeader(ByteView head) {
    static constexpr std::uint8_t kMagic[] = {0x1F, 0x8B, 0x08};
    const std::uint8_t flags = head.U8(3).value_or(0xFF);
    const std::uint8_t extra = head.U8(8).value_or(0xFF);
    const std::uint8_t system = head.U8(9).value_or(0xFE);
    // Reserved flag bits clear; extra flags 0, 2 (best) or 4 (fastest); a known operating system or 255.
    return Starts(head, 0, kMagic) && (flags & 0xE0) == 0 && (extra == 0 || extra == 2 || extra == 4) &&
           (system <= 13 || system == 255);
}

bool ZlibHeader(ByteView head) {
    const std::uint8_t method = head.U8(0).value_or(0);
    const std::uint8_t flags = head.U8(1).value_or(0xFF);
    // Deflate with a window of at most 32 KiB, the check bits right, no preset dictionary.
    return (method & 0x0F) == 8 && (method >> 4) <= 7 && (std::uint32_t{method} * 256 + flags) % 31 == 0 &&
           (flags & 0x20) == 0;
}

bool XzHeader(ByteView head) {
    static constexpr std::uint8_t kMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    const std::optional<ByteView> flags = head.Slice(6, 2);
    const std::optional<std::uint32_t> crc = head.U32(8);
    if (!Starts(head, 0, kMagic) || !flags || !crc) {
        return false;
    }
    const std::span<const std::uint8_t> field = flags->span();
    return field[0] == 0 && (field[1] & 0xF0) == 0 &&
           crc32(crc32(0, nullptr, 0), field.data(), static_cast<uInt>(field.size())) == *crc;
}

bool LzmaHeader(ByteView head) {
    const std::optional<std::uint8_t> properties = head.U8(0);
    const std::optional<std::uint32_t> dictionary = head.U32(1);
    const std::optional<std::uint64_t> size = head.U64(5);
    const std::optional<std::uint8_t> first = head.U8(13);
    if (!properties || !dictionary || !size || !first || *dictionary == 0) {
        return false;
    }
    // The dictionary sizes encoders write (2^n or 2^n + 2^(n-1)), a size unknown or below 256 GiB, and the
    // range coder's first byte, which is always zero.
    const std::uint32_t high = *dictionary & (*dictionary - 1);
    const bool usualDictionary =
        high == 0 || (std::has_single_bit(high) && (*dictionary ^ high) == high >> 1);
    return *properties < 9 * 5 * 5 && usualDictionary &&
           (*size == UINT64_MAX || *size < (std::uint64_t{1} << 38)) && *first == 0;
}

bool ZstdHeader(ByteView head) {
    static constexpr std::uint8_t kMagic[] = {0x28, 0xB5, 0x2F, 0xFD};
    // The frame header descriptor's reserved bit clear.
    return Starts(head, 0, kMagic) && (head.U8(4).value_or(0xFF) & 0x08) == 0;
}

bool Bzip2Header(ByteView head) {
    static constexpr std::uint8_t kMagic[] = {'B', 'Z', 'h'};
    static constexpr std::uint8_t kBlock[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    static constexpr std::uint8_t kEnd[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    const std::uint8_t level = head.U8(3).value_or(0);
    // A block size of 1 to 9 and then a block or, for an empty stream, its end.
    return Starts(head, 0, kMagic) && level >= '1' && level <= '9' &&
           (Starts(head, 4, kBlock) || Starts(head, 4, kEnd));
}

bool Lz4Header(ByteView head) {
    static constexpr std::uint8_t kMagic[] = {0x04, 0x22, 0x4D, 0x18};
    const std::uint8_t flags = head.U8(4).value_or(0);
    const std::uint8_t block = head.U8(5).value_or(0xFF);
    // Version 01, the reserved bits clear, a block size of 64 KiB to 4 MiB.
    return Starts(head, 0, kMagic) && (flags >> 6) == 1 && (flags & 0x02) == 0 && (block & 0x8F) == 0 &&
           (block >> 4) >= 4;
}

// The bytes each check reads.
constexpr std::uint64_t kHeaderLength = 14;

}  // namespace

std::string_view StreamFormatName(StreamFormat format) {
    switch (format) {
        case StreamFormat::kGzip:
            return "gzip";
        case StreamFormat::kZlib:
            return "zlib";
        case StreamFormat::kDeflate:
            return "deflate";
        case StreamFormat::kXz:
            return "xz";
        case StreamFormat::kLzma:
            return "lzma";
        case StreamFormat::kZstd:
            return "zstd";
        case StreamFormat::kBzip2:
            return "bzip2";
        case StreamFormat::kLz4:
            return "lz4";
        case StreamFormat::kBrotli:
            return "brotli";
    }
    return "unknown";
}

bool HeaderMatches(ByteView bytes, std::uint64_t offset, StreamFormat format) {
    const ByteView head = bytes.Clip(offset, kHeaderLength);
    switch (format) {
        case StreamFormat::kGzip:
            return GzipHeader(head);
        case StreamFormat::kZlib:
            return ZlibHeader(head);
        case StreamFormat::kXz:
            return XzHeader(head);
        case StreamFormat::kLzma:
            return LzmaHeader(head);
        case StreamFormat::kZstd:
            return ZstdHeader(head);
        case StreamFormat::kBzip2:
            return Bzip2Header(head);
        case StreamFormat::kLz4:
            return Lz4Header(head);
        case StreamFormat::kDeflate:
        case StreamFormat::kBrotli:
            return false;
    }
    return false;
}

}  // namespace kestrel::streams
