#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/stats/lane_counts.h"
#include "core/wide_counts.h"

namespace kestrel::stats {

// The instruction sets whose code the verdicts recognise, each by a model of its bytes built from Debian's
// cross-built libraries (calibration/build-architecture-model.py).
enum class Architecture {
    kX86_64,
    kX86,
    kAArch64,
    kArm,
    kThumb,
    kRiscV64,
    kMips,
    kMipsEl,
    kPowerPc64Le,
    kPowerPc64,
    kS390x,
    kSparc64,
    kM68k,
};
inline constexpr int kArchitectureCount = 13;

// "x86-64", "x86", "aarch64", "arm", "thumb", "riscv64", "mips", "mipsel", "ppc64le", "ppc64", "s390x",
// "sparc64", "m68k": the record's names.
std::string_view ArchitectureName(Architecture architecture);
// The names for a sentence: "AArch64", "MIPS (big-endian)", ...
std::string_view ArchitectureTitle(Architecture architecture);

// How well a block's bytes fit the best model, and the next best.
// - divergence: the Kullback-Leibler divergence of the block's byte distribution from the model's, in bits
//   per byte, less what a block of this length drawn from the model itself shows on average (about
//   (distinct values - 1) / (2 n ln 2) for each table): near 0 for the architecture's code, above 1 for
//   anything else.
// - lanes: whether the fit saw the bytes' offsets modulo 4 (the byte order and word structure), or only the
//   counts.
struct ArchitectureFit {
    Architecture architecture = Architecture::kX86_64;
    double divergence = 0.0;
    Architecture runnerUp = Architecture::kX86;
    double runnerUpDivergence = 0.0;
    // Every architecture's divergence, by enumerator.
    std::array<double, kArchitectureCount> divergences{};
    // What was taken off the divergences: a sample's own expected divergence at this length.
    double scatter = 0.0;
    bool lanes = false;
};

// The most a code block's divergence may be at its length: kCodeDivergenceBits with lanes, the stricter
// kCodeCountsDivergenceBits from counts alone (tables of numbers fit some model's counts as well as code
// does), each plus kCodeScatterAllowance times the scatter.
double CodeDivergenceLimit(const ArchitectureFit& fit);

// The fit of a stream by its lanes, at whichever of the four alignments fits best. Absent for no bytes.
std::optional<ArchitectureFit> FitArchitecture(const LaneCounts& lanes);
// The fit of counts alone: the models' lanes averaged, blind to byte order.
std::optional<ArchitectureFit> FitArchitecture(const WideCounts& counts);

// The architectures a header's machine field and byte order stand for: "AArch64", "ARM64" and "arm64" for
// aarch64, "ARM" for ARM and Thumb, "MIPS" big-endian for mips, and so on (the names the format readers
// give); none for a machine without a model.
std::vector<Architecture> DeclaredArchitectures(std::string_view machine, bool bigEndian);

}  // namespace kestrel::stats
