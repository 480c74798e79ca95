// One zstd frame through libzstd, its window capped so that a frame asking for more memory is refused.
#include <zstd.h>

#include <algorithm>
#include <bit>

#include "streams/decoder.h"

namespace kestrel::streams::detail {
namespace {

class ZstdDecoder final : public Decoder {
  public:
    explicit ZstdDecoder(std::uint64_t maxMemory) : context_(ZSTD_createDCtx()) {
        if (context_ != nullptr) {
            // The window is the decoder's memory: the largest power of two within the cap, inside zstd's
            // range.
            const int widest = maxMemory == 0 ? 0 : static_cast<int>(std::bit_width(maxMemory)) - 1;
            ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, std::clamp(widest, 10, 30));
        }
    }
    ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    bool ready() const { return context_ != nullptr; }

    Step Run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
        Step step;
        step.consumed = input.pos;
        step.produced = output.pos;
        step.failed = ZSTD_isError(result) != 0;
        // 0: the frame is decoded and flushed.
        step.ended = !step.failed && result == 0;
        return step;
    }

  private:
    ZSTD_DCtx* context_;
};

}  // namespace

std::unique_ptr<Decoder> MakeZstdDecoder(const DecodeLimits& limits) {
    return MakeReady<ZstdDecoder>(limits.maxMemory);
}

}  // namespace kestrel::streams::detail
