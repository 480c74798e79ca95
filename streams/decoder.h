#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "streams/stream_decode.h"

namespace kestrel::streams::detail {

// One call of a library's decoder: what it took and gave, and whether the stream ended or was refused.
struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool ended = false;
    bool failed = false;
};

// The step told by a zlib-shaped stream structure (zlib, liblzma and libbz2 share it): what is left of the
// input and output it was given.
template <class Stream>
Step StepLeft(const Stream& stream, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    Step step;
    step.consumed = in.size() - stream.avail_in;
    step.produced = out.size() - stream.avail_out;
    return step;
}

// A library's streaming decoder behind one interface, so that the caps and the reading live in one loop.
class Decoder {
  public:
    virtual ~Decoder() = default;
    // Decodes from in into out; in may be empty (the decoder drains what it holds), out is never empty.
    virtual Step Run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) = 0;
};

// The decoder, or null when its library could not set it up.
template <class Concrete, class... Arguments>
std::unique_ptr<Decoder> MakeReady(Arguments&&... arguments) {
    auto decoder = std::make_unique<Concrete>(std::forward<Arguments>(arguments)...);
    if (!decoder->ready()) {
        return nullptr;
    }
    return decoder;
}

// Null when the library cannot set up a decoder (out of memory).
std::unique_ptr<Decoder> MakeZlibDecoder(StreamFormat format, const DecodeLimits& limits);
std::unique_ptr<Decoder> MakeLzmaDecoder(StreamFormat format, const DecodeLimits& limits);
std::unique_ptr<Decoder> MakeZstdDecoder(const DecodeLimits& limits);
std::unique_ptr<Decoder> MakeBzip2Decoder(const DecodeLimits& limits);
std::unique_ptr<Decoder> MakeLz4Decoder(const DecodeLimits& limits);
std::unique_ptr<Decoder> MakeBrotliDecoder(const DecodeLimits& limits);

// The largest input or output one Run call sees, so that the libraries' 32-bit counters never wrap.
inline constexpr std::size_t kChunk = 64 * 1024;

}  // namespace kestrel::streams::detail
