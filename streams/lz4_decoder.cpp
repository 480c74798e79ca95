// One lz4 frame through liblz4's frame decoder, which checks the header checksum and, where the frame has
// them, the block and content checksums. Its memory is bounded by the largest block size (4 MiB).
#include <lz4frame.h>

#include "streams/decoder.h"

namespace kestrel::streams::detail {
namespace {

class Lz4Decoder final : public Decoder {
  public:
    Lz4Decoder() { ready_ = !LZ4F_isError(LZ4F_createDecompressionContext(&context_, LZ4F_VERSION)); }
    ~Lz4Decoder() override { LZ4F_freeDecompressionContext(context_); }
    Lz4Decoder(const Lz4Decoder&) = delete;
    Lz4Decoder& operator=(const Lz4Decoder&) = delete;

    bool ready() const { return ready_; }

    Step Run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        std::size_t consumed = in.size();
        std::size_t produced = out.size();
        const std::size_t result =
            LZ4F_decompress(context_, out.data(), &produced, in.data(), &consumed, nullptr);
        Step step;
        step.consumed = consumed;
        step.produced = produced;
        step.failed = LZ4F_isError(result) != 0;
        // 0: the frame is decoded and flushed.
        step.ended = !step.failed && result == 0;
        return step;
    }

  private:
    LZ4F_dctx* context_ = nullptr;
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeLz4Decoder(const DecodeLimits&) {
    return MakeReady<Lz4Decoder>();
}

}  // namespace kestrel::streams::detail
