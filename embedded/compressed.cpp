// A compressed stream counts when its header checks and its trial decode confirms it; its extent is the
// input the decoder consumed.
#include <algorithm>
#include <string>

#include "embedded/identify.h"

namespace kestrel::embedded::detail {

std::optional<Identified> IdentifyStream(Probe& probe, ScanContext& context, streams::StreamFormat format) {
    if (!streams::HeaderMatches(probe.Bytes(0, 16), 0, format) || context.budgetLeft == 0) {
        return std::nullopt;
    }
    streams::DecodeLimits limits = context.options.decode;
    limits.maxInput = std::min(limits.maxInput, probe.room());
    limits.maxOutput = std::min(limits.maxOutput, context.budgetLeft);
    const streams::ReadAt& read = probe.read();
    const std::uint64_t start = probe.start();
    const std::uint64_t room = probe.room();
    // The decoder reads from the stream's start and never past the range.
    const streams::ReadAt inRange = [&](std::uint64_t at, std::span<std::uint8_t> into) -> std::size_t {
        if (at < start || at - start >= room) {
            return 0;
        }
        const std::uint64_t left = room - (at - start);
        return read(at, into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left))));
    };
    streams::StreamDecode decode = streams::TrialDecode(inRange, start, format, limits);
    context.budgetLeft -= std::min(context.budgetLeft, decode.decodedSize);
    if (!decode.Confirmed()) {
        return std::nullopt;
    }
    Identified found;
    found.size = decode.inputSize;
    found.atLeast = decode.AtLeast();
    found.detail =
        (decode.AtLeast() ? "at least " : "") + std::to_string(decode.decodedSize) + " bytes decoded";
    found.stream = std::move(decode);
    return found;
}

}  // namespace kestrel::embedded::detail
