#include "core/stats/verdict.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/stats/code_markers.h"
#include "core/stats/encodings.h"
#include "core/stats/lz4_statistics.h"
#include "core/stats/sentences.h"
#include "core/stats/text_encodings.h"
#include "core/stats/thresholds.h"
#include "core/stats/word_tables.h"

namespace kestrel::stats {
namespace {

std::string EntropyReason(const BlockStatistics& s) {
    // Only the sign of this difference is used, to choose the word; the distance itself comes from
    // sdFromRandom.
    const double below = s.expectedRandomEntropy - s.entropy;
    // Without a positive spread there is no scale for a deviation, so the sentence gives the
    // entropy alone.
    if (s.randomEntropySd <= 0.0) {
        return Say("entropy %.3f of 8", s.entropy);
    }
    return Say("entropy %.4f of 8 (%.1f sd %s random bytes of this length, which average %.4f)", s.entropy,
               std::fabs(s.sdFromRandom), below >= 0.0 ? "below" : "above", s.expectedRandomEntropy);
}

std::string PValue(double p) {
    // Four decimals would show a very small p as 0.0000, hence the bound.
    return p < 0.0001 ? std::string("p < 0.0001") : Say("p = %.4f", p);
}

// uniform carries the caller's decision, so the wording cannot disagree with the verdict; p is
// only printed here.
std::string ChiSquareReason(const BlockStatistics& s, bool uniform) {
    if (uniform) {
        // The temporary string from PValue lives until Say has returned, which keeps the c_str()
        // pointer valid.
        return Say("chi-square %.1f, %s: byte counts consistent with uniform", s.chiSquare,
                   PValue(s.chiSquareP).c_str());
    }
    return Say(
        "chi-square %.1f, %s: byte counts not uniform, as compressed data's are and encrypted data's are not",
        s.chiSquare, PValue(s.chiSquareP).c_str());
}

// How many standard deviations the serial correlation lies from 0 (its deviation is about 1 / sqrt(n)).
double SerialDeviations(const BlockStatistics& s) {
    // Call only when HasSerial is true: the sequence and its correlation are dereferenced
    // unchecked. A correlation of 0.02 over 10,000 bytes gives 0.02 * 100 = 2 deviations.
    return std::fabs(*s.sequence->serialCorrelation) * std::sqrt(static_cast<double>(s.length));
}

bool HasSerial(const BlockStatistics& s) {
    return s.sequence && s.sequence->serialCorrelation.has_value();
}

// The bit position furthest from half ones, and the test of all eight.
std::string BitBalanceReason(const BlockStatistics& s) {
    std::size_t worst = 0;
    for (std::size_t k = 1; k < 8; ++k) {
        if (std::fabs(s.bits.ones[k] - 0.5) > std::fabs(s.bits.ones[worst] - 0.5)) {
            worst = k;
        }
    }
    return Say("bit positions unbalanced (chi-square %.1f, %s): bit %zu is 1 in %.2f%% of the bytes",
               s.bits.balanceChiSquare, PValue(s.bits.balanceP).c_str(), worst, Percent(s.bits.ones[worst]));
}

// A shift whose index of coincidence stands far above the others': a repeating key or record of that length.
void AddCoincidencePeak(const BlockStatistics& s, std::vector<std::string>& reasons) {
    if (!s.sequence || s.length < 4 * kCoincidenceShifts) {
        return;
    }
    auto sorted = s.sequence->coincidence;
    std::sort(sorted.begin(), sorted.end());
    // The mean of the 16th and 17th smallest values is the median of 32 shifts; a few peaks barely
    // move it, where they would raise an average.
    const double median = 0.5 * (sorted[15] + sorted[16]);
    const auto& ic = s.sequence->coincidence;
    // The shortest shift that stands out: a period's multiples stand out too.
    const double bar = std::max(kCoincidencePeakShare, kCoincidencePeakRatio * median);
    // ic[0] belongs to shift 1. With a period of 8, shifts 8, 16 and 24 can all reach the bar, and
    // the upward search stops at 8. Ending one past the last shift means that no peak was found.
    std::size_t shift = 1;
    while (shift <= ic.size() && ic[shift - 1] < bar) {
        ++shift;
    }
    if (shift > ic.size()) {
        return;
    }
    reasons.push_back(
        Say("bytes %zu apart match %.1f%% of the time against %.1f%% at other distances: a pattern "
            "or key repeating every %zu bytes",
            shift, Percent(ic[shift - 1]), Percent(median), shift));
}

// A verdict decided by one reason, with the entropy as the second.
Judgement Decided(Verdict verdict, std::string reason, const BlockStatistics& s) {
    Judgement j;
    j.verdict = verdict;
    j.reasons = {std::move(reason), EntropyReason(s)};
    return j;
}

Judgement HighEntropy(const BlockStatistics& s) {
    Judgement j;
    const bool countsUniform = s.chiSquareP >= kUniformityAlpha;
    // The lower tail only where each value is expected often enough for the chi-square law to hold: in short
    // blocks random bytes are all distinct often enough to look too even.
    const bool tooEven = s.chiSquareP > 1.0 - kUniformityAlpha &&
                         static_cast<double>(s.length) / 256.0 >= kTooEvenMinimumExpected;
    const bool neighboursIndependent = !HasSerial(s) || SerialDeviations(s) < kSerialDeviations;
    const bool bitPairsEven = s.bits.serialP >= kBitTestAlpha;
    const bool bitsBalanced = s.bits.balanceP >= kBitTestAlpha;
    if (tooEven) {
        j.verdict = Verdict::kData;
        j.reasons.push_back(
            Say("byte counts far more even than random bytes give (chi-square %.1f, lower tail p < %g): "
                "a table, a counter or generated data",
                s.chiSquare, kUniformityAlpha));
        j.reasons.push_back(EntropyReason(s));
        return j;
    }
    if (s.sequence && s.sequence->wordTable) {
        return Decided(Verdict::kData, WordTableReason(*s.sequence->wordTable), s);
    }
    if (countsUniform && neighboursIndependent && bitPairsEven && bitsBalanced) {
        j.verdict = Verdict::kRandom;
        j.reasons.push_back(EntropyReason(s));
        j.reasons.push_back(ChiSquareReason(s, true));
        if (HasSerial(s)) {
            j.reasons.push_back(Say("serial correlation %.4f: neighbouring bytes independent",
                                    *s.sequence->serialCorrelation));
        }
        j.reasons.push_back(
            "indistinguishable from random bytes: encrypted, or compressed by a strong compressor (xz and "
            "LZMA "
            "output passes these tests); both are possible");
    } else {
        j.verdict = Verdict::kCompressed;
        if (!countsUniform) {
            j.reasons.push_back(ChiSquareReason(s, false));
        }
        if (!neighboursIndependent) {
            j.reasons.push_back(
                Say("serial correlation %.4f, %.1f sd from 0: neighbouring bytes depend on each other",
                    *s.sequence->serialCorrelation, SerialDeviations(s)));
        }
        if (!bitPairsEven) {
            j.reasons.push_back(
                Say("serial test of the bits inside each byte %.1f, %s: neighbouring bits pair "
                    "up unevenly, as a compressor's codes leave them",
                    s.bits.serial, PValue(s.bits.serialP).c_str()));
        }
        if (!bitsBalanced) {
            j.reasons.push_back(BitBalanceReason(s));
        }
        j.reasons.push_back(EntropyReason(s));
        if (countsUniform) {
            j.reasons.push_back(ChiSquareReason(s, true));
        }
    }
    AddCoincidencePeak(s, j.reasons);
    return j;
}

// The instruction set whose model the bytes fit (from their lanes where the order is known), or failing
// that x86 by its commonest opcode bytes.
std::optional<Judgement> CodeJudgement(const BlockStatistics& s, double markers) {
    const std::optional<ArchitectureFit> fit =
        s.sequence && s.sequence->architecture ? s.sequence->architecture : FitArchitecture(s.counts);
    Judgement j;
    j.verdict = Verdict::kCode;
    if (fit && fit->divergence <= CodeDivergenceLimit(*fit)) {
        j.architecture = fit->architecture;
        j.reasons.push_back(Say("%s code: the bytes%s lie %.2f bits per byte from its model (next: %s, %.2f)",
                                std::string(ArchitectureTitle(fit->architecture)).c_str(),
                                fit->lanes ? " at each offset modulo 4" : "", fit->divergence,
                                std::string(ArchitectureTitle(fit->runnerUp)).c_str(),
                                fit->runnerUpDivergence));
    } else if (markers >= kCodeMarkerShare) {
        j.architecture =
            fit && fit->architecture == Architecture::kX86 ? Architecture::kX86 : Architecture::kX86_64;
        j.reasons.push_back(
            Say("%.1f%% of the bytes are common x86 opcode and operand bytes (uniform bytes: 6.2%%)",
                Percent(markers)));
    } else {
        return std::nullopt;
    }
    j.reasons.push_back(EntropyReason(s));
    j.reasons.push_back(
        Say("%.1f%% zero bytes", Percent(static_cast<double>(s.counts[0]) / static_cast<double>(s.length))));
    return j;
}

// lz4 output where no frame header is in reach: its input's literal runs with a token and a 16-bit offset
// between them, which shift code's and text's byte counts in their own way.
std::optional<Judgement> Lz4Judgement(const BlockStatistics& s) {
    const std::optional<Lz4Fit> lz4 = FitLz4(s.counts);
    const std::optional<ArchitectureFit> code = FitArchitecture(s.counts);
    if (!lz4 || !code || lz4->divergence > kLz4DivergenceBits ||
        lz4->divergence + kLz4MarginBits > code->divergence) {
        return std::nullopt;
    }
    return Decided(Verdict::kCompressed,
                   Say("byte counts of lz4 output of %s (literal runs between tokens and 16-bit offsets): "
                       "%.2f bits per byte from its model, %.2f from the nearest code's (%s)",
                       lz4->ofText ? "text" : "code", lz4->divergence, code->divergence,
                       std::string(ArchitectureTitle(code->architecture)).c_str()),
                   s);
}

}  // namespace

std::string_view VerdictName(Verdict verdict) {
    // In the order of the enumeration.
    static constexpr std::string_view kNames[] = {"empty", "padding", "text",       "code",
                                                  "data",  "encoded", "compressed", "random"};
    // The enumerator's value is the index, so a new verdict needs its name at the same position in
    // the table.
    return kNames[static_cast<std::size_t>(verdict)];
}

Judgement Judge(const BlockStatistics& s) {
    Judgement j;
    if (s.length == 0) {
        j.reasons.push_back("no bytes");
        return j;
    }
    if (s.mostCommonShare >= kPaddingShare) {
        j.verdict = Verdict::kPadding;
        j.reasons.push_back(Say("%.1f%% of the bytes are 0x%02X", Percent(s.mostCommonShare), s.mostCommon));
        return j;
    }
    if (s.length < kMinimumJudgedLength) {
        j.verdict = Verdict::kData;
        j.reasons.push_back(
            Say("only %llu bytes: too few to judge", static_cast<unsigned long long>(s.length)));
        return j;
    }
    const double band = std::max(kHighEntropyBits, kHighEntropyDeviations * s.randomEntropySd);
    if (s.entropy >= s.expectedRandomEntropy - band) {
        return HighEntropy(s);
    }
    if (const std::optional<Encoding> encoding = EncodingOf(s.counts, s.length, s.distinct)) {
        Judgement e = Decided(Verdict::kEncoded, encoding->reason, s);
        e.encoding = encoding->name;
        return e;
    }
    if (const std::optional<std::string> text = TextReason(s)) {
        return Decided(Verdict::kText, *text, s);
    }
    if (std::optional<Judgement> lz4 = Lz4Judgement(s)) {
        return *std::move(lz4);
    }
    const double markers = CodeMarkerShare(s.counts, s.length);
    if (std::optional<Judgement> code = CodeJudgement(s, markers)) {
        return *std::move(code);
    }
    j.verdict = Verdict::kData;
    // Code masked with one byte keeps its distribution under another name: the key restores the markers, the
    // key itself (code's zero bytes) is common, and few bytes are zero (code's bytes equal to the key).
    // Tables full of zeros and small numbers meet the first test under some key, not the last.
    // The markers' bytes under every key at once: value v is marker m under key v ^ m.
    std::array<std::uint64_t, 256> markedUnder{};
    for (std::size_t v = 0; v < 256; ++v) {
        if (s.counts[v] != 0) {
            for (const std::uint8_t m : kCodeMarkers) {
                markedUnder[v ^ m] += s.counts[v];
            }
        }
    }
    int bestKey = 0;
    double best = 0.0;
    for (int key = 1; key < 256; ++key) {
        // CodeMarkerShare(s.counts, s.length, key), from the sums above.
        const double share =
            static_cast<double>(markedUnder[static_cast<std::size_t>(key)]) / static_cast<double>(s.length);
        if (share > best) {
            best = share;
            bestKey = key;
        }
    }
    const double zeros = static_cast<double>(s.counts[0]) / static_cast<double>(s.length);
    const double keys =
        static_cast<double>(s.counts[static_cast<std::size_t>(bestKey)]) / static_cast<double>(s.length);
    const bool masked = best >= kMaskedCodeShare && keys >= kMaskedKeyShare && zeros < kMaskedZeroShare;
    if (masked) {
        j.reasons.push_back(
            Say("byte distribution of x86 code XOR-masked with 0x%02X (%.1f%% opcode bytes once unmasked)",
                bestKey, Percent(best)));
    } else {
        j.reasons.push_back(Say("neither text nor code: %.1f%% printable, %.1f%% common x86 opcode bytes",
                                Percent(s.textShare), Percent(markers)));
    }
    j.reasons.push_back(EntropyReason(s));
    AddCoincidencePeak(s, j.reasons);
    return j;
}

Judgement JudgeRegion(const BlockStatistics& s) {
    Judgement j = Judge(s);
    const bool high = j.verdict == Verdict::kCompressed || j.verdict == Verdict::kRandom;
    if (!high || s.length >= kMinimumEvidenceLength) {
        return j;
    }
    return Decided(Verdict::kData,
                   Say("only %llu bytes: too few bytes to judge as compressed or random (%u needed)",
                       static_cast<unsigned long long>(s.length), kMinimumEvidenceLength),
                   s);
}

}  // namespace kestrel::stats
