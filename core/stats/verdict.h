#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/stats/block_statistics.h"

namespace kestrel::stats {

// What a block's bytes most likely are.
// - empty: no bytes. padding: one value, or nearly. text: ASCII, UTF-8 or UTF-16 text. code: machine code of
// one of the
//   architectures of core/stats/architecture.h, named.
// - encoded: base64, base32, hex (Intel HEX and S-records too), uuencode or ascii85 text. data: anything else
// of middling entropy (tables, resources, masked code).
// - compressed: high entropy, but the counts or the neighbours reject uniformly random bytes; or the counts
//   of lz4 output, which keeps its input's literals.
// - random: indistinguishable from uniformly random bytes: encrypted, or compressed by a strong compressor
//   (xz/LZMA output passes every test here); both are possible.
enum class Verdict { kEmpty, kPadding, kText, kCode, kData, kEncoded, kCompressed, kRandom };

inline constexpr Verdict kAllVerdicts[] = {Verdict::kEmpty,      Verdict::kPadding, Verdict::kText,
                                           Verdict::kCode,       Verdict::kData,    Verdict::kEncoded,
                                           Verdict::kCompressed, Verdict::kRandom};

// "empty", "padding", "text", "code", "data", "encoded", "compressed", "random".
std::string_view VerdictName(Verdict verdict);

struct Judgement {
    Verdict verdict = Verdict::kEmpty;
    // Plain sentences with their numbers, the deciding one first.
    std::vector<std::string> reasons;
    // code: the instruction set named in the first reason.
    std::optional<Architecture> architecture;
    // encoded: the encoding named in the first reason ("base64", "Intel HEX", ...).
    std::string encoding;
};

// Judges a block by its statistics, with thresholds taken at the block's own length
// (core/stats/thresholds.h). Works from the counts alone when `sequence` is absent; the order-dependent tests
// then add nothing.
Judgement Judge(const BlockStatistics& statistics);

// A header's machine as a prior, never a substitute: code whose bytes fit a declared architecture's model
// within kDeclaredArchitectureMargin bits per byte of its best fit is named that
// architecture; code that fits a declared one worse keeps its name, and the reasons say what the header
// declares. Anything not judged code is left as it is.
void ApplyDeclaredArchitecture(Judgement& judgement, const BlockStatistics& statistics,
                               std::span<const Architecture> declared, std::string_view header);

// The architecture that rule names for code whose bytes fit the models so and that is named `named`
// without a header: the declared architecture closest to the bytes when it fits within the margin, else
// `named`.
Architecture DeclaredChoice(const ArchitectureFit& fit, Architecture named,
                            std::span<const Architecture> declared);

// Judges a region or a stretch of a file: as Judge, except that a block shorter than kMinimumEvidenceLength
// is never compressed or random; it is data, "too few bytes to judge", with its entropy.
Judgement JudgeRegion(const BlockStatistics& statistics);

}  // namespace kestrel::stats
