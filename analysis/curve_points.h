#pragma once

// Tables of points on the NIST P-256 curve, as OpenSSL's, BoringSSL's and Go's assembly keep them built in
// for fixed-base multiplication: affine (x, y) pairs of 32-byte little-endian numbers in the Montgomery
// domain (times 2^256 mod p). Field elements look random by design; that each pair satisfies the curve's
// equation identifies them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/findings.h"

namespace kestrel::analysis {

// The P-256 point tables among bytes that lie at file offset `offset`, found at any byte: runs of consecutive
// 64-byte points that are whole windows of kCurveTableWindowPoints (Go keeps 43 windows of 32 points, OpenSSL
// and BoringSSL 37 of 64). A piece of a table copied elsewhere (a compressor's stored block) is not one.
inline constexpr std::size_t kCurveTableWindowPoints = 32;
// Runs are looked for from each of the first `starts` bytes (a table's finding starts where it does).
std::vector<IdentifiedContent> CurvePointTables(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                std::size_t starts = SIZE_MAX);

}  // namespace kestrel::analysis
