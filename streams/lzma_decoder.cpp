// xz and the older lzma-alone format through liblzma, its memory limit standing for the window cap. xz
// checks its blocks' and index's check values; lzma-alone carries none.
#include <lzma.h>

#include "streams/decoder.h"

namespace kestrel::streams::detail {
namespace {

class LzmaDecoder final : public Decoder {
  public:
    LzmaDecoder(StreamFormat format, std::uint64_t maxMemory) {
        ready_ = (format == StreamFormat::kXz ? lzma_stream_decoder(&stream_, maxMemory, 0)
                                              : lzma_alone_decoder(&stream_, maxMemory)) == LZMA_OK;
    }
    ~LzmaDecoder() override { lzma_end(&stream_); }
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;

    bool ready() const { return ready_; }

    Step Run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        stream_.next_in = in.data();
        stream_.avail_in = in.size();
        stream_.next_out = out.data();
        stream_.avail_out = out.size();
        const lzma_ret result = lzma_code(&stream_, LZMA_RUN);
        Step step = StepLeft(stream_, in, out);
        step.ended = result == LZMA_STREAM_END;
        step.failed = result != LZMA_OK && result != LZMA_STREAM_END && result != LZMA_BUF_ERROR;
        return step;
    }

  private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeLzmaDecoder(StreamFormat format, const DecodeLimits& limits) {
    return MakeReady<LzmaDecoder>(format, limits.maxMemory == 0 ? 1 : limits.maxMemory);
}

}  // namespace kestrel::streams::detail
