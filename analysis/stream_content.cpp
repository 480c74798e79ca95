/*
 * Scans a byte range from front to back for compressed streams and reports those that decode to
 * their end. A cheap test of the first byte comes before the header match, and the header match
 * before the trial decode, so the costly step runs at few offsets. The budget is the caller's own
 * variable: what one call spends is gone for the next, and the scan stops once it reaches zero.
 */
#include "analysis/stream_content.h"

#include <algorithm>
#include <string>

#include "analysis/findings.h"
#include "streams/stream_decode.h"

namespace kestrel::analysis {
namespace {

using streams::StreamFormat;

constexpr StreamFormat kHeadered[] = {StreamFormat::kGzip, StreamFormat::kZlib,  StreamFormat::kXz,
                                      StreamFormat::kZstd, StreamFormat::kBzip2, StreamFormat::kLz4};

// The first bytes the formats' headers can open with (zlib's: deflate with a window of at most 32 KiB), so
// that most bytes cost one test.
bool MayOpenStream(std::uint8_t b) {
    // For zlib the low nibble must be 8 and the high one at most 7: 0x78 passes, 0x88 does not.
    return b == 0x1F || b == 0xFD || b == 0x28 || b == 'B' || b == 0x04 || ((b & 0x0F) == 8 && (b >> 4) <= 7);
}

}  // namespace

std::vector<IdentifiedContent> CompleteStreams(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                               std::uint64_t& decodedBudget) {
    std::vector<IdentifiedContent> found;
    const ByteView view(bytes);
    std::size_t at = 0;
    while (at < bytes.size() && decodedBudget > 0) {
        std::size_t next = at + 1;
        if (!MayOpenStream(bytes[at])) {
            at = next;
            continue;
        }
        for (const StreamFormat format : kHeadered) {
            if (!streams::HeaderMatches(view, at, format)) {
                continue;
            }
            streams::DecodeLimits limits;
            limits.maxInput = bytes.size() - at;
            limits.maxOutput = decodedBudget;
            const streams::StreamDecode decode = streams::TrialDecode(view, at, format, limits);
            // Charged before the result is judged, so a failed decode costs budget too; the min
            // keeps the unsigned value from wrapping.
            decodedBudget -= std::min(decodedBudget, decode.decodedSize);
            // A zero inputSize would set next back to at, and the scan would never move on.
            if (decode.end != streams::StreamEnd::kComplete || decode.inputSize == 0 ||
                decode.decodedSize < streams::kConfirmedOutput) {
                continue;
            }
            const std::string name(streams::StreamFormatName(format));
            found.push_back({offset + at, decode.inputSize, name + " stream",
                             "it decodes to its end (" + HumanSize(decode.decodedSize) +
                                 ") with its format's checks holding: compressed by design"});
            next = at + static_cast<std::size_t>(decode.inputSize);
            break;
        }
        at = next;
    }
    return found;
}

}  // namespace kestrel::analysis
