/*
 * Weighs the architecture that the byte statistics named against those a header declares.
 * Candidates are compared by their model's divergence from the bytes, lower being closer, and the
 * best declared one wins if it comes within a fixed margin of the named one. The judgement is
 * edited in place: its architecture may change, and a sentence on what the header declares joins
 * its reasons.
 */
#include <algorithm>

#include "core/stats/sentences.h"
#include "core/stats/thresholds.h"
#include "core/stats/verdict.h"

namespace kestrel::stats {
namespace {

// The declared architecture whose model the bytes fit best.
Architecture ClosestDeclared(const ArchitectureFit& fit, std::span<const Architecture> declared) {
    const auto divergence = [&](Architecture a) { return fit.divergences[static_cast<std::size_t>(a)]; };
    // An empty list would dereference the end iterator, so both callers return before that; equal
    // divergences keep the earlier entry.
    return *std::min_element(declared.begin(), declared.end(),
                             [&](Architecture a, Architecture b) { return divergence(a) < divergence(b); });
}

}  // namespace

Architecture DeclaredChoice(const ArchitectureFit& fit, Architecture named,
                            std::span<const Architecture> declared) {
    if (declared.empty()) {
        return named;
    }
    const Architecture closest = ClosestDeclared(fit, declared);
    const auto divergence = [&](Architecture a) { return fit.divergences[static_cast<std::size_t>(a)]; };
    return divergence(closest) <= divergence(named) + kDeclaredArchitectureMargin ? closest : named;
}

void ApplyDeclaredArchitecture(Judgement& j, const BlockStatistics& s, std::span<const Architecture> declared,
                               std::string_view header) {
    if (j.verdict != Verdict::kCode || !j.architecture || declared.empty()) {
        return;
    }
    // The fit already made with the sequence statistics is reused; a block known only by its
    // counts has none, so one is made from those.
    const std::optional<ArchitectureFit> fit =
        s.sequence && s.sequence->architecture ? s.sequence->architecture : FitArchitecture(s.counts);
    if (!fit) {
        return;
    }
    const auto divergence = [&](Architecture a) { return fit->divergences[static_cast<std::size_t>(a)]; };
    const Architecture closest = ClosestDeclared(*fit, declared);
    const std::string title(ArchitectureTitle(closest));
    const std::string headerName(header);
    if (closest == *j.architecture) {
        // Goes second, behind the reason already in front, so the list must not be empty here.
        j.reasons.insert(j.reasons.begin() + 1,
                         Say("the %s header declares %s too", headerName.c_str(), title.c_str()));
        return;
    }
    const double best = divergence(*j.architecture);
    if (DeclaredChoice(*fit, *j.architecture, declared) == closest) {
        // Name and divergence are both read before the overwrite, because the sentence quotes the
        // displaced choice: 5.10 against a declared 5.14 reads as within 0.04.
        const std::string named(ArchitectureTitle(*j.architecture));
        j.architecture = closest;
        j.reasons.insert(
            j.reasons.begin(),
            Say("%s code, as the %s header declares: its model fits within %.2f bits per byte of the "
                "closest (%s, %.2f)",
                title.c_str(), headerName.c_str(), divergence(closest) - best, named.c_str(), best));
        return;
    }
    j.reasons.insert(j.reasons.begin() + 1,
                     Say("the %s header declares %s, whose model fits worse (%.2f bits per byte)",
                         headerName.c_str(), title.c_str(), divergence(closest)));
}

}  // namespace kestrel::stats
