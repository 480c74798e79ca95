// brotli through libbrotlidec. Its window is at most 16 MiB (large windows stay off), within any cap worth
// setting; the stream carries no check of its own.
#include <brotli/decode.h>

#include "streams/decoder.h"

namespace kestrel::streams::detail {
namespace {

class BrotliDecoder final : public Decoder {
  public:
    BrotliDecoder() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~BrotliDecoder() override { BrotliDecoderDestroyInstance(state_); }
    BrotliDecoder(const BrotliDecoder&) = delete;
    BrotliDecoder& operator=(const BrotliDecoder&) = delete;

    bool ready() const { return state_ != nullptr; }

    Step Run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        std::size_t availableIn = in.size();
        const std::uint8_t* nextIn = in.data();
        std::size_t availableOut = out.size();
        std::uint8_t* nextOut = out.data();
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state_, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        Step step;
        step.consumed = in.size() - availableIn;
        step.produced = out.size() - availableOut;
        step.ended = result == BROTLI_DECODER_RESULT_SUCCESS;
        step.failed = result == BROTLI_DECODER_RESULT_ERROR;
        return step;
    }

  private:
    BrotliDecoderState* state_;
};

}  // namespace

std::unique_ptr<Decoder> MakeBrotliDecoder(const DecodeLimits&) {
    return MakeReady<BrotliDecoder>();
}

}  // namespace kestrel::streams::detail
