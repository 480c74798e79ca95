/*
 * Turns a confirmed stream into a compressed verdict: AddStreamEvidence asks Probed whether the
 * judgement may change, clears what described the old verdict, and puts StreamReason's sentence
 * first.
 */
#include "core/stats/stream_evidence.h"

#include "core/stats/sentences.h"

namespace kestrel::stats {
namespace {

// The unit is chosen before rounding: 1536 gives "1.5 KiB", but 1048575, one byte short of a MiB,
// gives "1024.0 KiB".
std::string Size(std::uint64_t bytes) {
    const auto b = static_cast<double>(bytes);
    if (bytes >= (std::uint64_t{1} << 30)) {
        return Say("%.1f GiB", b / (1024.0 * 1024.0 * 1024.0));
    }
    if (bytes >= (std::uint64_t{1} << 20)) {
        return Say("%.1f MiB", b / (1024.0 * 1024.0));
    }
    if (bytes >= 1024) {
        return Say("%.1f KiB", b / 1024.0);
    }
    return Say("%llu bytes", static_cast<unsigned long long>(bytes));
}

}  // namespace

bool Probed(Verdict verdict) {
    return verdict == Verdict::kCompressed || verdict == Verdict::kRandom || verdict == Verdict::kCode ||
           verdict == Verdict::kData;
}

std::string StreamReason(const StreamEvidence& e) {
    return Say("%s stream at 0x%llX, decodes to %s%s", e.format.c_str(),
               static_cast<unsigned long long>(e.offset), e.atLeast ? "at least " : "",
               Size(e.decodedSize).c_str());
}

void AddStreamEvidence(Judgement& j, const StreamEvidence& e) {
    if (!Probed(j.verdict)) {
        return;
    }
    j.architecture.reset();
    j.encoding.clear();
    // "Encrypted, or compressed by a strong compressor": the stream settles it.
    std::erase_if(j.reasons, [](const std::string& reason) {
        // The match is case-sensitive and tied to this wording; a reason phrased otherwise stays
        // in the list.
        return reason.find("encrypted, or compressed") != std::string::npos;
    });
    // Probed admits this verdict as well, so a second call adds its sentence ahead of the first.
    j.verdict = Verdict::kCompressed;
    j.reasons.insert(j.reasons.begin(), StreamReason(e));
}

}  // namespace kestrel::stats
