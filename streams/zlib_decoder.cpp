// gzip, zlib and raw deflate through zlib's inflate, which checks a gzip member's CRC-32 and length and a
// zlib stream's Adler-32 at their ends.
#include <zlib.h>

#include "streams/decoder.h"

namespace kestrel::streams::detail {
namespace {

class ZlibDecoder final : public Decoder {
  public:
    explicit ZlibDecoder(int windowBits) { ready_ = inflateInit2(&stream_, windowBits) == Z_OK; }
    ~ZlibDecoder() override {
        if (ready_) {
            inflateEnd(&stream_);
        }
    }
    ZlibDecoder(const ZlibDecoder&) = delete;
    ZlibDecoder& operator=(const ZlibDecoder&) = delete;

    bool ready() const { return ready_; }

    Step Run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        // zlib's interface is not const-correct; inflate never writes through next_in.
        stream_.next_in = const_cast<Bytef*>(in.data());
        stream_.avail_in = static_cast<uInt>(in.size());
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream_, Z_NO_FLUSH);
        Step step = StepLeft(stream_, in, out);
        step.ended = result == Z_STREAM_END;
        // Z_BUF_ERROR is "no progress possible" (it wants input), not a fault.
        step.failed = result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR;
        return step;
    }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<Decoder> MakeZlibDecoder(StreamFormat format, const DecodeLimits&) {
    // inflate's window is at most 32 KiB whatever the header says: nothing to cap.
    const int windowBits = format == StreamFormat::kGzip   ? 16 + MAX_WBITS
                           : format == StreamFormat::kZlib ? MAX_WBITS
                                                           : -MAX_WBITS;
    return MakeReady<ZlibDecoder>(windowBits);
}

}  // namespace kestrel::streams::detail
