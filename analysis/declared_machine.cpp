#include "analysis/declared_machine.h"

#include <string>
#include <vector>

#include "core/stats/architecture.h"
#include "core/stats/verdict.h"

namespace kestrel::analysis {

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
        }
    }
}

}  // namespace kestrel::analysis
