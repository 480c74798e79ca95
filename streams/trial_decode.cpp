// The one decode loop: reads the input in chunks, hands them to the format's decoder, keeps what is asked
// for of the output, and stops at the first cap, fault or end. Every call of the decoder consumes or produces
// at least one byte or ends the loop, so the work is bounded by maxInput + maxOutput.
#include <algorithm>
#include <array>
#include <vector>

#include "streams/decoder.h"
#include "streams/stream_decode.h"

namespace kestrel::streams {
namespace {

using detail::Decoder;
using detail::kChunk;

std::unique_ptr<Decoder> MakeDecoder(StreamFormat format, const DecodeLimits& limits) {
    switch (format) {
        case StreamFormat::kGzip:
        case StreamFormat::kZlib:
        case StreamFormat::kDeflate:
            return detail::MakeZlibDecoder(format, limits);
        case StreamFormat::kXz:
        case StreamFormat::kLzma:
            return detail::MakeLzmaDecoder(format, limits);
        case StreamFormat::kZstd:
            return detail::MakeZstdDecoder(limits);
        case StreamFormat::kBzip2:
            return detail::MakeBzip2Decoder(limits);
        case StreamFormat::kLz4:
            return detail::MakeLz4Decoder(limits);
        case StreamFormat::kBrotli:
            return detail::MakeBrotliDecoder(limits);
    }
    return nullptr;
}

// The input of one decode: the bytes from the stream's offset, at most maxInput of them, in chunks.
class Input {
  public:
    Input(const ReadAt& read, std::uint64_t offset, std::uint64_t maxInput)
        : read_(read), offset_(offset), left_(maxInput), buffer_(kChunk) {}

    // The next chunk, empty once the bytes or the cap are reached.
    std::span<const std::uint8_t> Next() {
        if (ended_ || left_ == 0) {
            return {};
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left_));
        const std::size_t got = std::min(want, read_(offset_, std::span(buffer_).first(want)));
        if (got < want) {
            ended_ = true;
        }
        // The offset of the next read cannot wrap: got is at most what remains of maxInput.
        offset_ = got <= UINT64_MAX - offset_ ? offset_ + got : UINT64_MAX;
        left_ -= got;
        return std::span<const std::uint8_t>(buffer_).first(got);
    }
    // Why there is no more input: the bytes ended (true) or the cap was reached.
    bool ended() const { return ended_; }

  private:
    const ReadAt& read_;
    std::uint64_t offset_;
    std::uint64_t left_;
    std::vector<std::uint8_t> buffer_;
    bool ended_ = false;
};

}  // namespace

ReadAt ViewReader(ByteView bytes) {
    return [bytes](std::uint64_t at, std::span<std::uint8_t> into) {
        const ByteView piece = bytes.Clip(at, into.size());
        std::copy(piece.span().begin(), piece.span().end(), into.begin());
        return piece.size();
    };
}

bool StreamDecode::Confirmed() const {
    const bool checked =
        format != StreamFormat::kDeflate && format != StreamFormat::kBrotli && format != StreamFormat::kLzma;
    switch (end) {
        case StreamEnd::kComplete:
            return checked || decodedSize >= kConfirmedOutput;
        case StreamEnd::kOutputCap:
        case StreamEnd::kInputCap:
        case StreamEnd::kTruncated:
            return decodedSize >= kConfirmedOutput;
        case StreamEnd::kDamaged:
            return false;
    }
    return false;
}

StreamDecode TrialDecode(const ReadAt& read, std::uint64_t offset, StreamFormat format,
                         const DecodeLimits& limits) {
    StreamDecode result;
    result.format = format;
    result.offset = offset;
    const std::unique_ptr<Decoder> decoder = MakeDecoder(format, limits);
    if (!decoder) {
        return result;
    }
    Input input(read, offset, limits.maxInput);
    std::array<std::uint8_t, kChunk> output;
    std::span<const std::uint8_t> pending;
    const std::uint64_t keep = std::min(limits.keepOutput, limits.maxOutput);
    for (;;) {
        if (result.decodedSize >= limits.maxOutput) {
            result.end = StreamEnd::kOutputCap;
            break;
        }
        if (pending.empty()) {
            pending = input.Next();
        }
        const std::uint64_t room = std::min<std::uint64_t>(kChunk, limits.maxOutput - result.decodedSize);
        const detail::Step step =
            decoder->Run(pending, std::span(output).first(static_cast<std::size_t>(room)));
        pending = pending.subspan(std::min(step.consumed, pending.size()));
        result.inputSize += step.consumed;
        const std::size_t produced = std::min<std::size_t>(step.produced, static_cast<std::size_t>(room));
        if (result.decoded.size() < keep) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(produced, keep - result.decoded.size()));
            result.decoded.insert(result.decoded.end(), output.begin(),
                                  output.begin() + static_cast<long>(take));
        }
        result.decodedSize += produced;
        if (step.failed) {
            result.end = StreamEnd::kDamaged;
            break;
        }
        if (step.ended) {
            result.end = StreamEnd::kComplete;
            break;
        }
        if (step.consumed == 0 && produced == 0 && pending.empty()) {
            // The decoder wants input and there is none left to give.
            pending = input.Next();
            if (pending.empty()) {
                result.end = input.ended() ? StreamEnd::kTruncated : StreamEnd::kInputCap;
                break;
            }
        } else if (step.consumed == 0 && produced == 0) {
            // Input and room were there and the decoder took none: it will not move on.
            result.end = StreamEnd::kDamaged;
            break;
        }
    }
    return result;
}

StreamDecode TrialDecode(ByteView bytes, std::uint64_t offset, StreamFormat format,
                         const DecodeLimits& limits) {
    return TrialDecode(ViewReader(bytes), offset, format, limits);
}

namespace {

constexpr StreamFormat kHeadered[] = {StreamFormat::kGzip, StreamFormat::kZlib,  StreamFormat::kXz,
                                      StreamFormat::kZstd, StreamFormat::kBzip2, StreamFormat::kLz4,
                                      StreamFormat::kLzma};

}  // namespace

std::optional<StreamDecode> FindStream(const ReadAt& read, std::uint64_t offset, ByteView header,
                                       const DecodeLimits& limits) {
    header = header.Clip(0, kHeaderBytes);
    for (const StreamFormat format : kHeadered) {
        if (!HeaderMatches(header, 0, format)) {
            continue;
        }
        StreamDecode decode = TrialDecode(read, offset, format, limits);
        if (decode.Confirmed()) {
            return decode;
        }
    }
    return std::nullopt;
}

std::optional<StreamDecode> FindStream(const ReadAt& read, std::uint64_t offset, const DecodeLimits& limits) {
    std::array<std::uint8_t, kHeaderBytes> head{};
    return FindStream(read, offset, ByteView(head.data(), std::min(head.size(), read(offset, head))), limits);
}

std::optional<StreamDecode> FindStream(ByteView bytes, std::uint64_t offset, const DecodeLimits& limits) {
    return FindStream(ViewReader(bytes), offset, limits);
}

}  // namespace kestrel::streams
