// bzip2 through libbz2, which checks each block's CRC and the stream's combined CRC. Its memory is fixed by
// the block size (at most about 3.6 MiB), well inside any cap.
#include <bzlib.h>

#include "streams/decoder.h"

namespace kestrel::streams::detail {
namespace {

class Bzip2Decoder final : public Decoder {
  public:
    Bzip2Decoder() { ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
    ~Bzip2Decoder() override {
        if (ready_) {
            BZ2_bzDecompressEnd(&stream_);
        }
    }
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

    bool ready() const { return ready_; }

    Step Run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        // libbz2 is not const-correct either; it only reads next_in.
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        stream_.avail_in = static_cast<unsigned>(in.size());
        stream_.next_out = reinterpret_cast<char*>(out.data());
        stream_.avail_out = static_cast<unsigned>(out.size());
        const int result = BZ2_bzDecompress(&stream_);
        Step step = StepLeft(stream_, in, out);
        step.ended = result == BZ_STREAM_END;
        step.failed = result != BZ_OK && result != BZ_STREAM_END;
        return step;
    }

  private:
    bz_stream stream_{};
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder(const DecodeLimits&) {
    return MakeReady<Bzip2Decoder>();
}

}  // namespace kestrel::streams::detail
