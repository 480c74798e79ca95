#include "analysis/declared_machine.h"

#include <span>
#include <string>
#include <vector>

#include "core/stats/architecture.h"
#include "core/stats/verdict.h"

namespace kestrel::analysis {
namespace {

// A region's stretches of code: one that is the whole region takes the region's name, judged from its bytes
// in order; the others, judged from their counts, take the header's machine as the same prior.
void NameStretches(RegionResult& result, std::span<const stats::Architecture> declared) {
    if (!result.segments) {
        return;
    }
    for (stats::Segment& segment : *result.segments) {
        if (!segment.architecture) {
            continue;
        }
        const bool whole = result.segments->size() == 1;
        if (whole && result.judgement.verdict == stats::Verdict::kCode && result.judgement.architecture) {
            segment.architecture = result.judgement.architecture;
        } else if (segment.fit) {
            segment.architecture = stats::DeclaredChoice(*segment.fit, *segment.architecture, declared);
        }
    }
}

}  // namespace

void ApplyDeclaredMachines(FileAnalysis& analysis) {
    if (analysis.map.status != formats::MapStatus::kOk) {
        return;
    }
    // Region ids run over the slices' regions in order, then the file's own.
    std::size_t id = 0;
    for (const formats::Slice& slice : analysis.map.slices) {
        const bool big = slice.endian == Endian::kBig;
        const std::vector<stats::Architecture> declared = stats::DeclaredArchitectures(slice.machine, big);
        const std::string header(formats::FormatName(slice.format));
        for (std::size_t i = 0; i < slice.regions.size() && id < analysis.regions.size(); ++i, ++id) {
            RegionResult& result = analysis.regions[id];
            stats::ApplyDeclaredArchitecture(result.judgement, result.statistics, declared, header);
            NameStretches(result, declared);
        }
    }
    for (; id < analysis.regions.size(); ++id) {
        NameStretches(analysis.regions[id], {});
    }
}

}  // namespace kestrel::analysis
